// The Cards section: the three card kinds, each with its switch and, when on, its topics.
import type { Settings } from "../bridge/protocol";
import { ChipList, DomainLevels } from "../components/ChoiceLists";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { LANGUAGES } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import {
  categoriesOf,
  DOMAINS,
  domainLevelsOf,
  domainsOf,
  LEVELS,
  NEWS_CATEGORIES,
} from "../lib/settings_values";
import { Chip } from "../components/Chip";
import { Row, Section } from "./Row";
import type { PanelStore } from "./store";

export interface Props {
  settings: Settings;
  store: PanelStore;
  tr: Translate;
}

const Label = ({ text }: { text: string }) => <div class="text-[11.5px] text-[var(--text-dim)]">{text}</div>;

export function CardsSection({ settings, store, tr }: Props) {
  const domains = domainsOf(settings);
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
            <>
              <Label text={tr("mode.domain.topics")} />
              <ChipList
                values={DOMAINS}
                chosen={domains}
                textKey={(d) => `domain.${d}`}
                tr={tr}
                testId="domain"
                onChange={(list) => void store.setValue("domain_topics", list)}
              />
              {domains.length > 0 && (
                <>
                  <Label text={tr("mode.domain.levels")} />
                  <DomainLevels
                    domains={domains}
                    levels={domainLevelsOf(settings)}
                    tr={tr}
                    onChange={(levels) => void store.setValue("domain_levels", levels)}
                  />
                </>
              )}
            </>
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
            <>
              <Label text={tr("mode.news.topics")} />
              <ChipList
                values={NEWS_CATEGORIES}
                chosen={categoriesOf(settings)}
                textKey={(c) => `news.${c}`}
                tr={tr}
                testId="news"
                onChange={(list) => void store.setValue("news_categories", list)}
              />
            </>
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
              <Label text={tr("mode.lang.language")} />
              <div>
                <Select
                value={language}
                options={LANGUAGES}
                label={tr("mode.lang.language")}
                testId="learning-language"
                onChange={(v) => void store.setValue("learning_language", v)}
                />
              </div>
              <Label text={tr("mode.lang.level")} />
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
