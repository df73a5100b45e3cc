// The Cards section: the three card kinds, each with its switch and, when on, its topics.
import type { Settings } from "../bridge/protocol";
import { CategoryChoices, ChoiceLabel, DomainChoices } from "../components/ChoiceLists";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { LANGUAGES } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import { LEVELS } from "../lib/settings_values";
import { Chip } from "../components/Chip";
import { Row, Section } from "./Row";
import type { PanelStore } from "./store";

export interface Props {
  settings: Settings;
  store: PanelStore;
  tr: Translate;
}

export function CardsSection({ settings, store, tr }: Props) {
  const language = typeof settings["learning_language"] === "string" ? settings["learning_language"] : "";
  const level = settings["learning_level"];
  const mode = (key: string, testId: string) => (
    <Switch
      on={Boolean(settings[key])}
      label={tr(testId)}
      testId={`${testId}-switch`}
      onChange={(on) => void store.setValue(key, on)}
    />
  );
  return (
    <Section title={tr("section.cards")} intro={tr("cards.intro")} testId="section-cards">
      <Row
        icon="💡"
        label={tr("mode.domain")}
        sub={tr("mode.domain.sub")}
        testId="row-mode-domain"
        details={
          Boolean(settings["domain_enabled"]) && (
            <DomainChoices
              settings={settings}
              topicsLabel={tr("mode.domain.topics")}
              levelsLabel={tr("mode.domain.levels")}
              tr={tr}
              onSet={(key, value) => void store.setValue(key, value)}
            />
          )
        }
      >
        {mode("domain_enabled", "mode.domain")}
      </Row>
      <Row
        icon="📰"
        label={tr("mode.news")}
        sub={tr("mode.news.sub")}
        testId="row-mode-news"
        details={
          Boolean(settings["news_enabled"]) && (
            <CategoryChoices
              settings={settings}
              label={tr("mode.news.topics")}
              tr={tr}
              onSet={(list) => void store.setValue("news_categories", list)}
            />
          )
        }
      >
        {mode("news_enabled", "mode.news")}
      </Row>
      <Row
        icon="📚"
        label={tr("mode.lang")}
        sub={tr("mode.lang.sub")}
        testId="row-mode-lang"
        details={
          Boolean(settings["lang_enabled"]) && (
            <>
              <ChoiceLabel text={tr("mode.lang.language")} />
              <div>
                <Select
                value={language}
                options={LANGUAGES}
                label={tr("mode.lang.language")}
                testId="learning-language"
                onChange={(v) => void store.setValue("learning_language", v)}
                />
              </div>
              <ChoiceLabel text={tr("mode.lang.level")} />
              <div class="flex flex-wrap gap-1.5">
                {LEVELS.map((l) => (
                  <Chip
                    key={l}
                    text={tr(`level.${l}`)}
                    chosen={level === l}
                    testId={`learning-level-${l}`}
                    onPress={() => void store.setValue("learning_level", l)}
                  />
                ))}
              </div>
            </>
          )
        }
      >
        {mode("lang_enabled", "mode.lang")}
      </Row>
    </Section>
  );
}
