// Step two: the three card kinds, each switched by its setting, with its details when on.
import type { ComponentChildren } from "preact";
import type { Settings } from "../bridge/protocol";
import { CategoryChoices, ChoiceLabel, DomainChoices } from "../components/ChoiceLists";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { LANGUAGES } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import { LEVELS } from "../lib/settings_values";
import type { OnboardingStore } from "./store";

export interface Props {
  settings: Settings;
  store: OnboardingStore;
  tr: Translate;
}

function KindBox(props: {
  icon: string;
  title: string;
  line: string;
  on: boolean;
  testId: string;
  onChange: (on: boolean) => void;
  children: ComponentChildren;
}) {
  return (
    <div data-testid={props.testId} class="rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3">
      <div class="flex items-center gap-2.5">
        <span class="text-[18px]">{props.icon}</span>
        <div class="min-w-0 flex-1">
          <div class="text-[13.5px] font-semibold">{props.title}</div>
          <div class="text-[11.5px] text-[var(--text-dim)]">{props.line}</div>
        </div>
        <Switch on={props.on} label={props.title} testId={`${props.testId}-switch`} onChange={props.onChange} />
      </div>
      {props.on && <div class="mt-2.5 flex flex-col gap-2 border-t border-[var(--border)] pt-2.5 text-[12px]">{props.children}</div>}
    </div>
  );
}

function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

export function CardsStep({ settings, store, tr }: Props) {
  const levels = LEVELS.map((l) => [l, tr(`level.${l}`)] as const);
  return (
    <div data-testid="step-cards" class="flex flex-col gap-3">
      <div>
        <h1 class="text-[19px] font-bold">{tr("onb.cards")}</h1>
        <p class="text-[13px] text-[var(--text-dim)]">{tr("onb.cards.sub")}</p>
      </div>
      <KindBox
        icon="📚"
        title={tr("mode.lang")}
        line={tr("onb.lang.sub")}
        on={Boolean(settings["lang_enabled"])}
        testId="kind-vocab"
        onChange={(on) => void store.setValue("lang_enabled", on)}
      >
        <ChoiceLabel text={tr("onb.learning")} />
        <div class="flex gap-2">
          <Select
            value={text(settings["learning_language"], "spanish")}
            options={LANGUAGES}
            label={tr("onb.learning")}
            testId="learning-language"
            onChange={(v) => void store.setValue("learning_language", v)}
          />
          <Select
            value={text(settings["learning_level"], "intermediate")}
            options={levels}
            label={tr("mode.lang.level")}
            testId="learning-level"
            onChange={(v) => void store.setValue("learning_level", v)}
          />
        </div>
      </KindBox>
      <KindBox
        icon="💡"
        title={tr("mode.domain")}
        line={tr("onb.domain.sub")}
        on={Boolean(settings["domain_enabled"])}
        testId="kind-concept"
        onChange={(on) => void store.setValue("domain_enabled", on)}
      >
        <DomainChoices
          settings={settings}
          topicsLabel={tr("onb.domains")}
          levelsLabel={tr("onb.depth")}
          tr={tr}
          onSet={(key, value) => void store.setValue(key, value)}
        />
      </KindBox>
      <KindBox
        icon="📰"
        title={tr("mode.news")}
        line={tr("onb.news.sub")}
        on={Boolean(settings["news_enabled"])}
        testId="kind-news"
        onChange={(on) => void store.setValue("news_enabled", on)}
      >
        <CategoryChoices
          settings={settings}
          label={tr("onb.categories")}
          tr={tr}
          onSet={(list) => void store.setValue("news_categories", list)}
        />
      </KindBox>
    </div>
  );
}
