// The onboarding page: the header with the progress mark and the language menu, the step, the
// failed-write line and the buttons. Drawn once the onboarding state is known, so Skip is there
// even while the settings cannot be read yet.
import { useEffect } from "preact/hooks";
import { Select } from "../components/Select";
import { LANGUAGES } from "../i18n/languages";
import { makeTranslator } from "../i18n/translator";
import { useDocumentLanguage } from "../lib/document_language";
import { ignore } from "../lib/ignore";
import { useStore } from "../lib/store";
import { AgentsStep } from "./AgentsStep";
import { CardsStep } from "./CardsStep";
import { ReadyStep } from "./ReadyStep";
import type { OnboardingStore } from "./store";

export interface Props {
  store: OnboardingStore;
  ready: () => Promise<void>;
}

const WIDE =
  "flex-1 rounded-xl px-4 py-2.5 text-[14px] font-semibold text-[#0a0a0d] bg-[linear-gradient(100deg,#a855f7,#ec4899_52%,#f59e0b)] disabled:opacity-50";

export function OnboardingPage({ store, ready }: Props) {
  const view = useStore(store);
  useEffect(() => {
    void store.start();
    ready().catch(ignore);
    return () => store.stop();
  }, [store, ready]);

  const { step, onboarding, settings, failedWrite } = view;
  const stored = store.value("app_language");
  const language = typeof stored === "string" ? stored : "english";
  useDocumentLanguage(language);
  if (!onboarding) return <div data-testid="onboarding" data-drawn="false" />;
  const tr = makeTranslator(language);
  return (
    <div data-testid="onboarding" data-drawn="true" data-step={String(step)} class="flex h-screen flex-col gap-3 p-5">
      <header class="flex items-center justify-between">
        <div class="flex gap-1.5" data-testid="progress">
          {[0, 1, 2].map((i) => (
            <span
              key={i}
              data-on={String(i <= step)}
              class={`h-[3px] w-[22px] rounded-full ${i <= step ? "bg-[var(--chip-on)]" : "bg-[var(--border-strong)]"}`}
            />
          ))}
        </div>
        <Select
          small
          value={language}
          options={LANGUAGES}
          label="Language"
          testId="header-language"
          onChange={(v) => void store.setValue("app_language", v)}
        />
      </header>
      <main class="min-h-0 flex-1 overflow-y-auto">
        {step === 0 && <AgentsStep state={onboarding} tr={tr} />}
        {step === 1 && settings && <CardsStep settings={settings} store={store} tr={tr} />}
        {step === 2 && <ReadyStep tr={tr} />}
      </main>
      {failedWrite && (
        <div data-testid="failed-write" class="text-[12px] break-words text-[#ff453a]">
          {`Could not save ${failedWrite}`}
        </div>
      )}
      <footer class="flex gap-2">
        {step < 2 && (
          <button
            type="button"
            data-testid="skip"
            onClick={() => void store.finish()}
            class="rounded-xl border border-[var(--border-strong)] px-4 py-2.5 text-[14px] text-[var(--text-dim)]"
          >
            {tr("onb.skip")}
          </button>
        )}
        {step < 2 ? (
          <button type="button" data-testid="continue" class={WIDE} disabled={!settings} onClick={() => store.next()}>
            {tr("onb.continue")}
          </button>
        ) : (
          <button type="button" data-testid="start" class={WIDE} onClick={() => void store.finish()}>
            {tr("onb.start")}
          </button>
        )}
      </footer>
    </div>
  );
}
