// Names of the applications installed for the user, as the desktop lists them.
#pragma once

#include <string>
#include <vector>

namespace vontre::platform {

// Raw names in no particular order; may hold duplicates, blanks and invalid UTF-8
// (the caller trims, drops blanks, decodes, sorts and removes duplicates).
// Linux: the Name= of every .desktop application entry in $XDG_DATA_HOME/applications
// and each $XDG_DATA_DIRS/applications (earlier directories shadow later ones by
// desktop file id; NoDisplay=true and Hidden=true entries are left out).
// Windows: the standard-output lines of PowerShell's Get-StartApps (split at line
// feeds, one carriage return before each removed); empty when PowerShell cannot start.
std::vector<std::string> list_installed_application_names();

}  // namespace vontre::platform
