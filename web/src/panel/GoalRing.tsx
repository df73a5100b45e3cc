// Today's goal as a ring drawn from the top clockwise, green once full, with the count inside.
import { RING, ringGeometry } from "./stats_figures";

export interface Props {
  done: number;
  goal: number;
}

export function GoalRing({ done, goal }: Props) {
  const { circumference, dashOffset, full } = ringGeometry(done, goal);
  const centre = RING.size / 2;
  return (
    <div class="relative h-[64px] w-[64px]" data-testid="goal-ring" data-full={String(full)}>
      <svg width={RING.size} height={RING.size} viewBox={`0 0 ${String(RING.size)} ${String(RING.size)}`}>
        <circle cx={centre} cy={centre} r={RING.radius} fill="none" stroke="var(--surface2)" stroke-width={RING.stroke} />
        <circle
          data-testid="goal-arc"
          cx={centre}
          cy={centre}
          r={RING.radius}
          fill="none"
          stroke={full ? "#30d158" : "#9085e9"}
          stroke-width={RING.stroke}
          stroke-linecap="round"
          stroke-dasharray={circumference}
          stroke-dashoffset={dashOffset}
          transform={`rotate(-90 ${String(centre)} ${String(centre)})`}
          style={{ transition: "stroke-dashoffset 0.4s ease" }}
        />
      </svg>
      <div class="absolute inset-0 flex items-center justify-center text-[13px] font-semibold tabular-nums">
        {full ? "✓" : `${String(done)}/${String(goal)}`}
      </div>
    </div>
  );
}
