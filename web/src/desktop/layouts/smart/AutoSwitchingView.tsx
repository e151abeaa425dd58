// The auto-switching subview of the Layouts view: the engine switch, the rule cards in
// priority order (reordered by dragging their handles) and the draft's save and reload.
import { ChevronDown, ChevronUp, Copy, GripVertical, Plus, RotateCcw, Save, Trash2 } from "lucide-react";
import { useRef, useState, type DragEvent } from "react";
import { toSafeDomId } from "../../../lib/text";
import type { SmartLayoutMatchType, SmartLayoutRule } from "../../../lib/types";
import { Button, ErrorLine, Field, Pill, StatusLine } from "../../ui/controls";
import { Switch } from "../../ui/Switch";
import type { AutoSwitchingModel } from "./smartRecord";
import {
  SMART_CHROME_SCOPE_LABEL,
  SMART_RULE_TYPES,
  SMART_RULE_TYPE_LABEL,
  dragMoves,
  layoutChoicesForRule,
  matchModeLabels,
  matcherPlaceholder,
  readsVariableLabel,
  smartLayoutChromeMatchModeForRule,
  smartLayoutRuleSummary,
  smartLayoutSwitchTypeForRule,
  withChromeScope,
  withDuplicatedRule,
  withEnabledFlipped,
  withLayout,
  withMatchType,
  withMatcher,
  withRuleType,
  withTabUrlRegex,
  withUserVariable,
  type SmartChromeScope,
  type SmartRuleType,
} from "./smartRules";
import "./autoSwitching.css";

const TAB_URL_REGEX_PLACEHOLDER = "^https://(www\\.)?example\\.com/";

export const smartFieldId = (rule: SmartLayoutRule, suffix: string) => `smart-layout-global-${toSafeDomId(rule.id)}-${suffix}`;

interface DragState {
  from: number | null;
  over: number | null;
}

// Keys for the cards: the rule id, made unique should two rules share one.
function cardKeys(rules: readonly SmartLayoutRule[]): string[] {
  const seen = new Set<string>();
  return rules.map((rule, index) => {
    const key = seen.has(rule.id) ? `${rule.id}#${index}` : rule.id;
    seen.add(rule.id);
    return key;
  });
}

export function AutoSwitchingView({ model }: { model: AutoSwitchingModel }) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [drag, setDrag] = useState<DragState>({ from: null, over: null });
  const [localNotice, setLocalNotice] = useState("");
  const [localError, setLocalError] = useState("");
  const saving = model.isSavingSmartLayout;
  const rules = model.smartLayoutRules;
  const keys = cardKeys(rules);
  const allMapped = model.gridStore !== null && model.availableLayoutIdsForNewSmartRule.length === 0;

  const toggleExpanded = (id: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const duplicate = (index: number) => {
    const next = withDuplicatedRule(rules, index, model.gridStore, Date.now());
    if (!next) {
      setLocalError("All layouts already have a rule. Remove one before duplicating.");
      setLocalNotice("");
      return;
    }
    const copy = next[index + 1];
    model.updateSmartLayoutConfig((config) => ({
      ...config,
      rules: [...config.rules.slice(0, index + 1), copy, ...config.rules.slice(index + 1)],
    }));
    setCollapsed((current) => {
      const rest = new Set(current);
      rest.delete(copy.id);
      return rest;
    });
    setLocalNotice("Rule duplicated.");
    setLocalError("");
  };

  const drop = (target: number, event: DragEvent) => {
    event.preventDefault();
    const carried = Number.parseInt(event.dataTransfer.getData("text/plain"), 10);
    const from = drag.from ?? (Number.isInteger(carried) ? carried : null);
    setDrag({ from: null, over: null });
    if (from !== null) moveRule(from, target);
  };

  // A drop on a card, or Arrow Up / Arrow Down on a handle for the keyboard.
  const moveRule = (from: number, target: number) => {
    if (from < 0 || from >= rules.length || target < 0 || target >= rules.length) return;
    for (const move of dragMoves(from, target)) model.moveSmartLayoutRule(move.index, move.direction);
    setLocalNotice(`Rule moved to position ${target + 1}.`);
    setLocalError("");
  };

  return (
    <section className="smart-view" aria-labelledby="smart-layout-heading">
      <header className="smart-header">
        <div className="min-w-0">
          <h2 id="smart-layout-heading" className="smart-title">
            Auto Switching
          </h2>
          <p className="card-text">Define top-to-bottom rule priority. First enabled match wins.</p>
        </div>
        <div className="smart-health" role="group" aria-label="System Health">
          <span className="smart-health-label">System Health</span>
          {model.running ? (
            <Pill tone="success">
              <span className="status-dot is-online" aria-hidden="true" />
              <span className="tabular">Accepting ({model.clientCount})</span>
            </Pill>
          ) : (
            <Pill tone="danger">
              <span className="status-dot is-offline" aria-hidden="true" />
              Offline
            </Pill>
          )}
          <Pill tone="accent">
            {/* A long name is cut with an ellipsis; the title gives it whole. */}
            <span className="smart-active-name" title={model.activeLayoutName}>
              Active: {model.activeLayoutName}
            </span>
          </Pill>
        </div>
      </header>

      <div className="card smart-toolbar">
        <Switch
          id="smart-layout-engine"
          name="Enable auto switching rules"
          checked={model.smartLayoutEnabled}
          disabled={saving}
          text={model.smartLayoutEnabled ? "Engine enabled" : "Engine disabled"}
          onChange={() => model.updateSmartLayoutConfig((config) => ({ ...config, enabled: !config.enabled }))}
        />
        <div className="smart-toolbar-actions">
          <Button
            icon={<Plus aria-hidden="true" />}
            disabled={!model.canAddSmartLayoutRule || saving}
            onClick={() => model.addSmartLayoutRule()}
          >
            Add Rule
          </Button>
          <Button
            variant="primary"
            icon={<Save aria-hidden="true" />}
            disabled={model.smartLayoutSaveDisabled}
            busy={saving}
            busyText="Saving..."
            onClick={() => void model.saveSmartLayoutConfig()}
          >
            Save
          </Button>
          <Button icon={<RotateCcw aria-hidden="true" />} disabled={saving} onClick={() => void model.loadSmartLayoutConfig()}>
            Reload
          </Button>
        </div>
      </div>

      <div className="smart-pills">
        {model.isSmartLayoutDirty ? (
          <Pill tone="warning">Pending unsaved changes</Pill>
        ) : (
          <Pill tone="success">All rules saved</Pill>
        )}
        {allMapped && <Pill>All layouts already mapped</Pill>}
      </div>

      {(localNotice || localError || model.smartLayoutNotice || model.smartLayoutError) && (
        <div className="smart-lines">
          <StatusLine text={localNotice} />
          <ErrorLine text={localError} />
          <StatusLine text={model.smartLayoutNotice} />
          <ErrorLine text={model.smartLayoutError} />
        </div>
      )}

      {rules.length === 0 ? (
        <p className="empty-state">No auto-switch rules yet. Add your first rule to start routing layouts automatically.</p>
      ) : (
        <ol className="smart-rules" aria-label="Auto-switch rules">
          {rules.map((rule, index) => (
            <RuleCard
              key={keys[index]}
              model={model}
              rule={rule}
              index={index}
              expanded={!collapsed.has(rule.id)}
              dragging={drag.from === index}
              dropTarget={drag.from !== null && drag.over === index && drag.from !== index}
              onToggleExpanded={() => toggleExpanded(rule.id)}
              onDuplicate={() => duplicate(index)}
              onDragStart={() => setDrag({ from: index, over: null })}
              onDragOver={(event) => {
                if (drag.from === null) return;
                event.preventDefault();
                event.dataTransfer.dropEffect = "move";
                if (drag.over !== index) setDrag({ from: drag.from, over: index });
              }}
              onDrop={(event) => drop(index, event)}
              onMoveBy={(delta) => moveRule(index, index + delta)}
              onDragEnd={() => setDrag({ from: null, over: null })}
            />
          ))}
        </ol>
      )}
    </section>
  );
}

interface RuleCardProps {
  model: AutoSwitchingModel;
  rule: SmartLayoutRule;
  index: number;
  expanded: boolean;
  dragging: boolean;
  dropTarget: boolean;
  onToggleExpanded(): void;
  onDuplicate(): void;
  onDragStart(): void;
  onDragOver(event: DragEvent): void;
  onDrop(event: DragEvent): void;
  onDragEnd(): void;
  onMoveBy(delta: -1 | 1): void;
}

function RuleCard(props: RuleCardProps) {
  const { model, rule, index, expanded } = props;
  const cardRef = useRef<HTMLLIElement>(null);
  const n = index + 1;
  const saving = model.isSavingSmartLayout;
  const type = smartLayoutSwitchTypeForRule(rule);
  const scope = smartLayoutChromeMatchModeForRule(rule);
  const id = (suffix: string) => smartFieldId(rule, suffix);
  const change = (edit: (rule: SmartLayoutRule) => SmartLayoutRule) => model.updateSmartLayoutRuleAt(index, edit);

  const startDrag = (event: DragEvent<HTMLButtonElement>) => {
    event.dataTransfer.setData("text/plain", String(index));
    event.dataTransfer.effectAllowed = "move";
    const card = cardRef.current;
    if (card) {
      const box = card.getBoundingClientRect();
      event.dataTransfer.setDragImage(card, event.clientX - box.left, event.clientY - box.top);
    }
    props.onDragStart();
  };

  const classes = ["card", "smart-rule"];
  if (props.dragging) classes.push("is-dragging");
  if (props.dropTarget) classes.push("is-drop-target");
  if (!rule.enabled) classes.push("is-paused");

  return (
    <li
      ref={cardRef}
      className={classes.join(" ")}
      onDragOver={props.onDragOver}
      onDrop={props.onDrop}
    >
      <div className="smart-rule-head">
        <button
          type="button"
          className="smart-handle"
          draggable
          title="Drag to reorder"
          aria-label={`Drag rule ${n} to reorder`}
          onDragStart={startDrag}
          onDragEnd={props.onDragEnd}
          onKeyDown={(event) => {
            if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
            event.preventDefault();
            props.onMoveBy(event.key === "ArrowUp" ? -1 : 1);
          }}
        >
          <GripVertical aria-hidden="true" />
        </button>
        <div className="smart-rule-heading">
          <div className="smart-rule-pills">
            <Pill tone="accent">
              <span className="tabular">Rule {n}</span>
            </Pill>
            <Pill>{SMART_RULE_TYPE_LABEL[type]}</Pill>
            {rule.enabled ? <Pill tone="success">Active</Pill> : <Pill>Paused</Pill>}
          </div>
          <p className="smart-rule-summary">{smartLayoutRuleSummary(rule, type, scope)}</p>
        </div>
        <div className="smart-rule-actions">
          <Button
            variant="ghost"
            iconOnly
            title={expanded ? "Collapse to summary" : "Edit rule"}
            aria-label={expanded ? "Collapse to summary" : "Edit rule"}
            aria-expanded={expanded}
            aria-controls={expanded ? id("body") : undefined}
            icon={expanded ? <ChevronUp aria-hidden="true" /> : <ChevronDown aria-hidden="true" />}
            onClick={props.onToggleExpanded}
          />
          <Button
            variant="ghost"
            iconOnly
            title="Duplicate rule"
            aria-label="Duplicate rule"
            disabled={saving}
            icon={<Copy aria-hidden="true" />}
            onClick={props.onDuplicate}
          />
          <Button
            variant="ghost"
            iconOnly
            className="smart-delete"
            title="Delete rule"
            aria-label="Delete rule"
            disabled={saving}
            icon={<Trash2 aria-hidden="true" />}
            onClick={() => model.removeSmartLayoutRuleAt(index)}
          />
        </div>
      </div>

      {expanded && (
        <div className="smart-rule-body" id={id("body")}>
          <RuleSentence model={model} rule={rule} index={index} type={type} id={id} change={change} />
          <div className="smart-rule-options">
            <MatchModeField rule={rule} type={type} id={id} disabled={saving} change={change} />
            {type === "chrome" && <ChromeScopeField scope={scope} id={id} disabled={saving} change={change} />}
            {type === "variable" && (
              <UserVariableField
                rule={rule}
                names={model.userVariableNames}
                refresh={model.refreshUserVariables}
                id={id}
                disabled={saving}
                change={change}
              />
            )}
            {type === "chrome" && scope === "profile_and_tab_url_regex" && (
              <Field
                id={id("tab-url-regex")}
                label="Tab URL Regex"
                className="smart-wide-field"
                hint={
                  <>
                    Applied to <code>CURRENT_BROWSER_TAB_URL</code>
                  </>
                }
              >
                <input
                  id={id("tab-url-regex")}
                  className="input mono"
                  value={rule.browserTabUrlRegex}
                  placeholder={TAB_URL_REGEX_PLACEHOLDER}
                  spellCheck={false}
                  disabled={saving}
                  onChange={(event) => change((current) => withTabUrlRegex(current, event.target.value))}
                />
              </Field>
            )}
          </div>
          <div className="smart-rule-footer">
            <Switch
              id={id("enabled")}
              name={`Toggle rule ${n}`}
              checked={rule.enabled}
              disabled={saving}
              text={rule.enabled ? "Rule active in execution order" : "Rule paused"}
              onChange={() => change(withEnabledFlipped)}
            />
          </div>
        </div>
      )}
    </li>
  );
}

type Change = (edit: (rule: SmartLayoutRule) => SmartLayoutRule) => void;

function RuleSentence({
  model,
  rule,
  index,
  type,
  id,
  change,
}: {
  model: AutoSwitchingModel;
  rule: SmartLayoutRule;
  index: number;
  type: SmartRuleType;
  id(suffix: string): string;
  change: Change;
}) {
  const saving = model.isSavingSmartLayout;
  const layouts = layoutChoicesForRule(model.gridStore, model.smartLayoutRules, index);
  const bound = layouts.some((saved) => saved.id === rule.layoutId);
  return (
    <div className="smart-sentence-block">
      <p className="smart-caption">Sentence Logic</p>
      <div className="smart-sentence">
        <label htmlFor={id("type")} className="smart-keyword">
          IF
        </label>
        <select
          id={id("type")}
          className="select smart-sentence-type"
          value={type}
          disabled={saving}
          onChange={(event) => change((current) => withRuleType(current, event.target.value as SmartRuleType, model.userVariableNames))}
        >
          {SMART_RULE_TYPES.map((choice) => (
            <option key={choice} value={choice}>
              {SMART_RULE_TYPE_LABEL[choice]}
            </option>
          ))}
        </select>
        <label htmlFor={id("matcher")} className="smart-keyword">
          IS
        </label>
        <input
          id={id("matcher")}
          className="input smart-sentence-matcher mono"
          value={rule.appMatcher}
          placeholder={matcherPlaceholder(rule)}
          spellCheck={false}
          disabled={saving}
          onChange={(event) => change((current) => withMatcher(current, event.target.value))}
        />
        <label htmlFor={id("layout")} className="smart-keyword">
          THEN
        </label>
        <select
          id={id("layout")}
          className="select smart-sentence-layout"
          value={rule.layoutId}
          disabled={saving}
          onChange={(event) => change((current) => withLayout(current, event.target.value))}
        >
          {!bound && (
            <option value={rule.layoutId} disabled>
              {rule.layoutId}
            </option>
          )}
          {layouts.map((saved) => (
            <option key={saved.id} value={saved.id}>
              {saved.name}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

function MatchModeField({
  rule,
  type,
  id,
  disabled,
  change,
}: {
  rule: SmartLayoutRule;
  type: SmartRuleType;
  id(suffix: string): string;
  disabled: boolean;
  change: Change;
}) {
  const labels = matchModeLabels(type);
  return (
    <Field
      id={id("match-mode")}
      label="Match Mode"
      hint={
        <>
          Reads <code>{readsVariableLabel(rule)}</code>
        </>
      }
    >
      <select
        id={id("match-mode")}
        className="select"
        value={rule.matchType}
        disabled={disabled}
        onChange={(event) => change((current) => withMatchType(current, event.target.value as SmartLayoutMatchType))}
      >
        <option value="contains">{labels.contains}</option>
        <option value="equals">{labels.equals}</option>
      </select>
    </Field>
  );
}

function ChromeScopeField({
  scope,
  id,
  disabled,
  change,
}: {
  scope: SmartChromeScope;
  id(suffix: string): string;
  disabled: boolean;
  change: Change;
}) {
  return (
    <Field id={id("chrome-scope")} label="Chrome Scope">
      <select
        id={id("chrome-scope")}
        className="select"
        value={scope}
        disabled={disabled}
        onChange={(event) => change((current) => withChromeScope(current, event.target.value as SmartChromeScope))}
      >
        {(Object.keys(SMART_CHROME_SCOPE_LABEL) as SmartChromeScope[]).map((choice) => (
          <option key={choice} value={choice}>
            {SMART_CHROME_SCOPE_LABEL[choice]}
          </option>
        ))}
      </select>
    </Field>
  );
}

function UserVariableField({
  rule,
  names,
  refresh,
  id,
  disabled,
  change,
}: {
  rule: SmartLayoutRule;
  names: readonly string[];
  refresh(): Promise<void>;
  id(suffix: string): string;
  disabled: boolean;
  change: Change;
}) {
  // A name the variables no longer hold is still shown as the rule's choice.
  const listed = rule.userVariableName === "" || names.includes(rule.userVariableName);
  // The names as the program holds them now: loaded again as the pointer comes to the choice
  // (so the answer is in before the list opens) and as it takes the focus.
  const load = () => void refresh();
  return (
    <Field
      id={id("user-variable")}
      label="User Variable"
      hint={names.length === 0 ? "Create user variables in Variables page first." : undefined}
    >
      <select
        id={id("user-variable")}
        className="select mono"
        value={rule.userVariableName}
        disabled={disabled}
        onPointerEnter={load}
        onPointerDown={load}
        onFocus={load}
        onChange={(event) => change((current) => withUserVariable(current, event.target.value))}
      >
        <option value="">Select variable</option>
        {!listed && <option value={rule.userVariableName}>{rule.userVariableName}</option>}
        {names.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
    </Field>
  );
}
