import { useEffect, useMemo, useRef, useState } from "react";
import { Check, PenLine, Plus, Quote, Target, Wind } from "lucide-react";
import type { TodayProps } from "../base/screenProps";
import { backend } from "../base/backend";
import { toDayKey } from "../base/helpers";
import { OnThisDay } from "./OnThisDay";
import { LISTS_CHANGED } from "../sync/SyncWatch";
import { hostStore, inShell } from "../base/bridge";
import { QUOTATION_REGISTERS, type QuotationRegister } from "../data/quotations";
import {
  addItem, clearCompleted, echoFor, isRegister, parseItems, questionFor, quotationFor, removeItem, toggleItem,
  type ListItem,
} from "./today";
import "./journal.css";

const CLOCK_MS = 30_000;

type ListKind = "todos" | "goals";
const HOST_KEY: Record<ListKind, string> = { todos: "veyra:todos", goals: "veyra:goals" };
const REGISTER_KEY = "veyra:pen-category";

function persist(kind: ListKind, list: ListItem[]) {
  if (inShell()) {
    void (kind === "todos" ? backend.saveTodos(list) : backend.saveGoals(list));
  } else {
    void hostStore.set(HOST_KEY[kind], JSON.stringify(list));
  }
}

function ItemList({ kind, items, onToggle, onRemove }: {
  kind: ListKind; items: ListItem[]; onToggle: (id: string) => void; onRemove: (id: string) => void;
}) {
  return (
    <ul className="check-list" data-testid={`${kind}-list`}>
      {items.map((i) => (
        <li key={i.id} className={i.done ? "check-row done" : "check-row"} data-testid={`${kind}-item`}
          data-done={i.done ? "true" : "false"} onClick={() => onToggle(i.id)}>
          <span className="check-mark">{i.done && <Check size={10} strokeWidth={3} />}</span>
          <span className="check-text">{i.text}</span>
          <button className="check-remove" aria-label="remove" data-testid={`${kind}-remove`}
            onClick={(e) => {
              e.stopPropagation();
              onRemove(i.id);
            }}>
            ×
          </button>
        </li>
      ))}
    </ul>
  );
}

function AddRow({ kind, placeholder, onAdd }: { kind: ListKind; placeholder: string; onAdd: (text: string) => void }) {
  const [text, setText] = useState("");
  return (
    <div className="add-row">
      <Plus size={14} className="ink-faint" />
      <input className="add-input" placeholder={placeholder} value={text} data-testid={`${kind}-input`}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            onAdd(text);
            setText("");
          }
        }} />
    </div>
  );
}

export function TodayScreen({ entries, listed = true, onOpenPlayground, onOpenEntry }: TodayProps) {
  const [now, setNow] = useState(() => new Date());
  const [register, setRegister] = useState<QuotationRegister>("spiritual");
  const [todos, setTodos] = useState<ListItem[]>([]);
  const [goals, setGoals] = useState<ListItem[]>([]);
  const touched = useRef({ todos: false, goals: false });

  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), CLOCK_MS);
    return () => clearInterval(t);
  }, []);

  useEffect(() => {
    let live = true;
    hostStore.get(REGISTER_KEY).then((v) => {
      if (live && isRegister(v)) setRegister(v);
    });
    const apply = (kind: ListKind, value: unknown) => {
      const list = parseItems(value);
      // A list the user already changed while the load was out is newer than the stored one.
      if (!live || list == null || touched.current[kind]) return;
      (kind === "todos" ? setTodos : setGoals)(list);
    };
    if (inShell()) {
      const load = (fromOtherDevice: boolean) =>
        Promise.all([backend.loadTodos(), backend.loadGoals()]).then(([t, g]) => {
          // What arrived from the other device is newer than anything shown here.
          if (fromOtherDevice) touched.current = { todos: false, goals: false };
          apply("todos", t);
          apply("goals", g);
        });
      void load(false);
      const reloadLists = () => void load(true);
      window.addEventListener(LISTS_CHANGED, reloadLists);
      return () => {
        live = false;
        window.removeEventListener(LISTS_CHANGED, reloadLists);
      };
    } else {
      hostStore.get(HOST_KEY.todos).then((v) => apply("todos", v));
      hostStore.get(HOST_KEY.goals).then((v) => apply("goals", v));
    }
    return () => {
      live = false;
    };
  }, []);

  const change = (kind: ListKind, fn: (l: ListItem[]) => ListItem[]) => {
    touched.current[kind] = true;
    const current = kind === "todos" ? todos : goals;
    const next = fn(current);
    if (next === current) return;
    (kind === "todos" ? setTodos : setGoals)(next);
    persist(kind, next);
  };

  const chooseRegister = (r: QuotationRegister) => {
    setRegister(r);
    void hostStore.set(REGISTER_KEY, r);
  };

  const dayKey = `${now.getFullYear()}-${now.getMonth()}-${now.getDate()}`;
  const quotation = quotationFor(register, now);
  const echo = echoFor(now);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const question = useMemo(() => (listed ? questionFor(entries, now) : null), [entries, listed, dayKey]);
  const doneTodos = todos.filter((t) => t.done).length;
  const doneGoals = goals.filter((g) => g.done).length;

  return (
    <section className="screen journal today" data-testid="screen-today">
      <header className="today-head">
        <h1 className="display" data-testid="today-weekday">{now.toLocaleDateString("en-US", { weekday: "long" })}</h1>
        <span className="meta-label today-time" data-testid="today-time">
          {now.toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true })}
        </span>
      </header>
      <p className="subline">
        {now.toLocaleDateString("en-US", { month: "long", day: "numeric", year: "numeric" })} · the day is open
      </p>

      <div className="quote-block">
        <div className="register-tabs">
          {QUOTATION_REGISTERS.map((r) => (
            <button key={r} className={r === register ? "register-tab active" : "register-tab"}
              data-testid={`register-${r}`} onClick={() => chooseRegister(r)}>
              {r}
            </button>
          ))}
        </div>
        <p className="quote-text" data-testid="quote-text">"{quotation.text}"</p>
        <p className="quote-who">— <span className="terra">{quotation.who}</span></p>
      </div>

      <div className="today-grid">
        <div>
          <div className="section-title"><Check size={12} /> today's checklist</div>
          {todos.length === 0 && <p className="empty-line">nothing on the list yet.</p>}
          <ItemList kind="todos" items={todos} onToggle={(id) => change("todos", (l) => toggleItem(l, id))}
            onRemove={(id) => change("todos", (l) => removeItem(l, id))} />
          <AddRow kind="todos" placeholder="add a task…"
            onAdd={(t) => change("todos", (l) => addItem(l, "t-", t, Date.now()))} />
          {doneTodos > 0 && (
            <div className="list-foot">
              <span>{doneTodos} completed</span>
              <button className="btn btn-ghost small" data-testid="clear-completed"
                onClick={() => change("todos", clearCompleted)}>
                clear completed
              </button>
            </div>
          )}

          <div className="section-title goals-title"><Target size={12} /> goals</div>
          {goals.length === 0 && <p className="empty-line">what would you like to be true a year from now?</p>}
          <ItemList kind="goals" items={goals} onToggle={(id) => change("goals", (l) => toggleItem(l, id))}
            onRemove={(id) => change("goals", (l) => removeItem(l, id))} />
          <AddRow kind="goals" placeholder="add a goal…"
            onAdd={(t) => change("goals", (l) => addItem(l, "g-", t, Date.now()))} />
          {doneGoals > 0 && (
            <div className="list-foot" data-testid="goals-kept">{doneGoals} of {goals.length} kept</div>
          )}
        </div>

        <div>
          <div className="section-title"><Wind size={12} /> from Echoes</div>
          <div className="paper echo-card">
            <span className="echo-mark" aria-hidden="true">“</span>
            <p className="italic" data-testid="today-echo">{echo.essence}</p>
          </div>
          <p className="caption">one anonymous fragment, surfaced today</p>

          <div className="section-title question-title"><Quote size={12} /> a question for today</div>
          {/* Drawn from the whole journal's recent tags, so it waits for all of it. */}
          {question ? (
            <>
              <p className="today-question" data-testid="today-question">"{question.question}"</p>
              <p className="caption" data-testid="today-question-source">
                {question.source ? `drawn from your recent writing about ${question.source}` : "a starting place"}
              </p>
            </>
          ) : (
            <p className="opening-line" data-testid="today-question-waiting">opening the vault…</p>
          )}
        </div>
      </div>

      {listed && <OnThisDay entries={entries} today={toDayKey(now) ?? ""} onOpenEntry={onOpenEntry} />}

      <div className="today-foot">
        <button className="btn btn-primary" data-testid="open-playground" onClick={onOpenPlayground}>
          <PenLine size={14} /> open the playground
        </button>
        <span className="italic ink-mute">— when you're ready to write</span>
      </div>
    </section>
  );
}
