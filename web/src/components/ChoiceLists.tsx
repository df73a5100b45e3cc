// The topic choices the panel and onboarding share: a chip per value toggling it in a list, and
// the domains with, per chosen domain, a menu of the three levels.
import type { Json, Settings } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";
import {
  categoriesOf,
  DOMAINS,
  domainLevelsOf,
  domainsOf,
  LEVELS,
  levelOf,
  NEWS_CATEGORIES,
  offered,
  offeredLevels,
  toggled,
  unoffered,
} from "../lib/settings_values";
import { Chip } from "./Chip";
import { Select } from "./Select";

export interface ChipListProps {
  values: readonly string[];
  chosen: readonly string[];
  textKey: (value: string) => string;
  tr: Translate;
  testId: string;
  onChange: (list: string[]) => void;
}

// A chosen value that is not offered shows as itself with a remove mark; pressing it, or any
// other chip, writes the list without the values that are not offered.
export function ChipList({ values, chosen, textKey, tr, testId, onChange }: ChipListProps) {
  const kept = offered(chosen, values);
  return (
    <div class="flex flex-wrap gap-1.5">
      {values.map((v) => (
        <Chip
          key={v}
          text={tr(textKey(v))}
          chosen={kept.includes(v)}
          testId={`${testId}-${v}`}
          onPress={() => onChange(toggled(kept, v))}
        />
      ))}
      {unoffered(chosen, values).map((v) => (
        <Chip
          key={`unoffered-${v}`}
          text={`${v} ✕`}
          chosen={false}
          testId={`${testId}-unoffered-${v}`}
          onPress={() => onChange(kept)}
        />
      ))}
    </div>
  );
}

export interface LevelsProps {
  domains: readonly string[];
  levels: { [slug: string]: Json };
  tr: Translate;
  onChange: (levels: { [slug: string]: Json }) => void;
}

export function DomainLevels({ domains, levels, tr, onChange }: LevelsProps) {
  const options = LEVELS.map((l) => [l, tr(`level.${l}`)] as const);
  return (
    <div class="flex flex-col gap-1">
      {domains.map((slug) => (
        <div key={slug} class="flex items-center justify-between gap-2 text-[12.5px]">
          <span>{tr(`domain.${slug}`)}</span>
          <Select
            small
            value={levelOf(levels, slug)}
            options={options}
            label={tr(`domain.${slug}`)}
            testId={`level-${slug}`}
            onChange={(level) => onChange({ ...offeredLevels(levels), [slug]: level })}
          />
        </div>
      ))}
    </div>
  );
}

export const ChoiceLabel = ({ text }: { text: string }) => (
  <div class="text-[11.5px] text-[var(--text-dim)]">{text}</div>
);

export interface DomainChoicesProps {
  settings: Settings;
  topicsLabel: string;
  levelsLabel: string;
  tr: Translate;
  onSet: (key: "domain_topics" | "domain_levels", value: Json) => void;
}

// The domain chips writing `domain_topics`, then the levels of the chosen ones writing the whole
// `domain_levels` object.
export function DomainChoices({ settings, topicsLabel, levelsLabel, tr, onSet }: DomainChoicesProps) {
  const chosen = domainsOf(settings);
  const domains = offered(chosen, DOMAINS);
  return (
    <>
      <ChoiceLabel text={topicsLabel} />
      <ChipList
        values={DOMAINS}
        chosen={chosen}
        textKey={(d) => `domain.${d}`}
        tr={tr}
        testId="domain"
        onChange={(list) => onSet("domain_topics", list)}
      />
      {domains.length > 0 && (
        <>
          <ChoiceLabel text={levelsLabel} />
          <DomainLevels
            domains={domains}
            levels={domainLevelsOf(settings)}
            tr={tr}
            onChange={(levels) => onSet("domain_levels", levels)}
          />
        </>
      )}
    </>
  );
}

// The news category chips writing `news_categories`.
export function CategoryChoices(props: { settings: Settings; label: string; tr: Translate; onSet: (list: string[]) => void }) {
  return (
    <>
      <ChoiceLabel text={props.label} />
      <ChipList
        values={NEWS_CATEGORIES}
        chosen={categoriesOf(props.settings)}
        textKey={(c) => `news.${c}`}
        tr={props.tr}
        testId="news"
        onChange={props.onSet}
      />
    </>
  );
}
