// The topic choices the panel and onboarding share: a chip per value toggling it in a list, and
// per chosen domain a menu of the three levels.
import type { Json } from "../bridge/protocol";
import type { Translate } from "../i18n/translator";
import { LEVELS, levelOf, toggled } from "../lib/settings_values";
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

export function ChipList({ values, chosen, textKey, tr, testId, onChange }: ChipListProps) {
  return (
    <div class="flex flex-wrap gap-1.5">
      {values.map((v) => (
        <Chip
          key={v}
          text={tr(textKey(v))}
          chosen={chosen.includes(v)}
          testId={`${testId}-${v}`}
          onPress={() => onChange(toggled(chosen, v))}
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
            onChange={(level) => onChange({ ...levels, [slug]: level })}
          />
        </div>
      ))}
    </div>
  );
}
