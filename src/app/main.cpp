// The vontre_desktop executable.
#include "app/setup.h"

int main() { return vontre::desktop_main(); }
