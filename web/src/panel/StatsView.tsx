// The Stats tab: streak, goal and lifetime tiles, milestones, today's tiles, cards by theme, the
// wait-length chart and the week's minutes, from one get_stats answer fetched when drawn.
import type { ComponentChildren } from "preact";
import { useEffect } from "preact/hooks";
import type { Stats } from "../bridge/protocol";
import type { Language } from "../i18n/languages";
import type { Translate } from "../i18n/translator";
import { formatInteger, formatOneDecimal } from "../lib/locale";
import { useStore } from "../lib/store";
import { BarChart } from "./BarChart";
import { GoalRing } from "./GoalRing";
import type { ListsStore } from "./lists_store";
import { formatHoursMinutes, formatWait, milestones, themeRows } from "./stats_figures";

export interface Props {
  store: ListsStore;
  tr: Translate;
  language: Language;
}

const BOX = "rounded-xl border border-[var(--border)] bg-[var(--surface)] p-3";

function Tile({ big, label, extra, testId }: { big: ComponentChildren; label: string; extra?: ComponentChildren; testId: string }) {
  return (
    <div data-testid={testId} class={`${BOX} flex min-w-0 flex-1 flex-col items-center gap-1 text-center`}>
      <div class="text-[20px] font-bold tabular-nums">{big}</div>
      <div class="text-[11px] text-[var(--text-dim)]">{label}</div>
      {extra}
    </div>
  );
}

function Milestones({ lifetime, tr, language }: { lifetime: number; tr: Translate; language: Language }) {
  const { reached, ahead, next } = milestones(lifetime);
  return (
    <div data-testid="milestones" class={BOX}>
      <div class="text-[13px] font-semibold">{tr("stats.milestones")}</div>
      {next && (
        <div data-testid="to-next" class="text-[11.5px] text-[var(--text-dim)]">
          {tr("stats.toNext", { n: formatInteger(next.toGo, language) })}
        </div>
      )}
      <div class="mt-2 flex flex-wrap gap-1.5">
        {reached.map((m) => (
          <span key={m} data-testid="badge-reached" class="rounded-full bg-[rgba(139,92,246,0.22)] px-2 py-0.5 text-[11px] text-[#9085e9]">
            {`🏅 ${formatInteger(m, language)}`}
          </span>
        ))}
        {ahead.map((m) => (
          <span key={m} data-testid="badge-ahead" class="rounded-full bg-[var(--surface2)] px-2 py-0.5 text-[11px] text-[var(--text-faint)] opacity-70">
            {`· ${formatInteger(m, language)}`}
          </span>
        ))}
      </div>
      {next && (
        <div class="mt-2 h-1.5 rounded-full bg-[var(--surface2)]">
          <div
            data-testid="next-bar"
            data-pct={String(next.fillPct)}
            class="h-full rounded-full bg-linear-to-r from-[#9085e9] to-[#ec4899]"
            style={{ width: `${String(next.fillPct)}%` }}
          />
        </div>
      )}
    </div>
  );
}

function Figures({ stats, tr, language }: { stats: Stats; tr: Translate; language: Language }) {
  const n = (v: number) => formatInteger(v, language);
  const themes = themeRows(stats.per_deck, tr);
  return (
    <div data-testid="stats-view" class="flex flex-col gap-3 p-4">
      <div class="flex gap-2">
        <Tile
          testId="tile-streak"
          big={`🔥 ${n(stats.streak_days)}`}
          label={tr("stats.streak")}
          extra={
            stats.streak_alive_today ? (
              <div class="text-[10.5px] text-[#30d158]">{tr("stats.streakAlive")}</div>
            ) : (
              <div class="text-[10.5px] text-[var(--text-faint)]">{tr("stats.streakPending")}</div>
            )
          }
        />
        <Tile testId="tile-goal" big={<GoalRing done={stats.today_completed} goal={stats.daily_goal} />} label={tr("stats.goalRing")} />
        <Tile testId="tile-lifetime" big={`⏱ ${formatHoursMinutes(stats.lifetime_reclaimed_min)}`} label={tr("stats.lifetime")} />
      </div>
      <Milestones lifetime={stats.lifetime_completed} tr={tr} language={language} />
      <div class="flex gap-2">
        <Tile testId="tile-cards-today" big={n(stats.cards_today)} label={tr("stats.cardsToday")} />
        <Tile testId="tile-reclaimed-today" big={`${n(stats.reclaimed_today_min)} min`} label={tr("stats.reclaimedToday")} />
        <Tile
          testId="tile-starvation"
          big={
            <>
              {`${formatOneDecimal(stats.starvation_rate * 100, language)}%`}{" "}
              {stats.starvation_slo_ok ? <span class="text-[#30d158]">✓</span> : <span class="text-[#ff9f0a]">⚠</span>}
            </>
          }
          label={tr("stats.starvation")}
        />
      </div>
      <div data-testid="by-theme" class={BOX}>
        <div class="mb-2 text-[13px] font-semibold">{tr("stats.byTheme")}</div>
        {themes.length === 0 ? (
          <div class="text-[12px] text-[var(--text-dim)]">{tr("stats.noThemes")}</div>
        ) : (
          themes.map((row) => (
            <div key={row.label} data-testid="theme-row" class="mb-1.5">
              <div class="flex justify-between text-[12px]">
                <span>{row.label}</span>
                <span class="tabular-nums">{n(row.count)}</span>
              </div>
              <div class="mt-0.5 h-1.5 rounded-full bg-[#9085e9]" style={{ width: `${String(row.widthPct)}%` }} />
            </div>
          ))
        )}
      </div>
      <div data-testid="wait-dist" class={BOX}>
        <div class="text-[13px] font-semibold">{tr("stats.waitDist")}</div>
        <div data-testid="wait-dist-sub" class="mb-2 text-[11.5px] text-[var(--text-dim)]">
          {tr("stats.waitDistSub", { n: n(stats.waits_in_window), m: formatWait(stats.median_wait_ms) })}
        </div>
        {stats.waits_in_window === 0 ? (
          <div class="text-[12px] text-[var(--text-dim)]">{tr("stats.noWaits")}</div>
        ) : (
          <BarChart
            testId="wait-chart"
            height={110}
            format={n}
            items={stats.wait_histogram.map((b) => ({ label: b.label, value: b.count }))}
          />
        )}
      </div>
      <div data-testid="week-min" class={BOX}>
        <div class="text-[13px] font-semibold">{tr("stats.weekMin")}</div>
        <div data-testid="week-min-sub" class="mb-2 text-[11.5px] text-[var(--text-dim)]">
          {tr("stats.weekMinSub", { n: n(stats.reclaimed_week_total_min) })}
        </div>
        <BarChart
          testId="week-chart"
          height={80}
          format={n}
          items={stats.reclaimed_week.map((d) => ({ label: d.label, value: d.minutes }))}
        />
      </div>
    </div>
  );
}

export function StatsView({ store, tr, language }: Props) {
  const { stats } = useStore(store);
  useEffect(() => void store.loadStats(), [store]);
  if (!stats)
    return (
      <div data-testid="stats-loading" class="p-4 text-[13px] text-[var(--text-dim)]">
        {tr("stats.loading")}
      </div>
    );
  return <Figures stats={stats} tr={tr} language={language} />;
}
