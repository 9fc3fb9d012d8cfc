// A clip's keyframe curve: the fill that forms the clip's body, the line, and while the clip is selected the
// point handles with their hit circles and value readouts. Pointer behaviour is added by the editing code through
// the data attributes.
import { memo, useId, useState } from "react";
import type { Keyframe } from "../store/records";
import { curveHeight, curvePoints, curveXY, formatReadout, hoveredPoint, readoutRows, type ValueRange } from "./curve";

export const CurveEditor = memo(function CurveEditor(props: {
  keyframes: Keyframe[];
  range: ValueRange;
  width: number;
  trackHeight: number;
  selected: boolean;
  focused: string;
}) {
  const { range, width: w, selected } = props;
  const h = curveHeight(props.trackHeight);
  const gid = useId();
  const [hover, setHover] = useState<number | null>(null);
  const pts = curvePoints(props.keyframes, range);
  const xy = pts.map((p) => curveXY(p, w, h, range));
  const line = xy.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(" ");
  const k = Math.max(2, props.keyframes.length);
  const g = Math.max(1, w) / Math.max(1, k - 1);
  const R = Math.min(11, Math.max(5, Math.floor(h / 3.6)));
  const focused = props.focused ? props.focused.split(",").map(Number) : [];
  const isSel = (i: number) => focused.includes(i);
  const radius = (i: number) =>
    isSel(i) ? R : hover === i ? Math.max(4.5, R - 1) : g < 2.4 * R ? Math.max(2.5, Math.min(R - 1.5, g / 2.6)) : Math.max(4, R - 1.5);
  const readouts = selected
    ? readoutRows(
        pts.map((p, i) => ({ x: xy[i]!.x, t: p.t, text: formatReadout(range, p.v), active: isSel(i) || hover === i })),
      )
    : [];
  return (
    <>
    <div className="kf-editor" style={{ height: h }}>
      <svg
        width={w}
        height={h}
        onPointerMove={(e) => {
          // A pressed button means a point or the clip is being dragged: the hovered point stays as it was.
          if (!selected || e.buttons) return;
          const box = e.currentTarget.getBoundingClientRect();
          setHover(hoveredPoint(xy, e.clientX - box.left, e.clientY - box.top, R));
        }}
        onPointerLeave={() => setHover(null)}
      >
        <defs>
          <linearGradient id={gid} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0" stopColor="var(--clip)" stopOpacity={0.92} />
            <stop offset="1" stopColor="var(--clip)" stopOpacity={0.55} />
          </linearGradient>
        </defs>
        <rect className="kf-body" width={w} height={h} fill="transparent" />
        <polygon className="kf-fill" points={`0,${h} ${line} ${w},${h}`} fill={`url(#${gid})`} />
        <polyline className="kf-line" points={line} fill="none" stroke="#fff" strokeWidth={1.6} strokeOpacity={0.95} />
        {selected &&
          xy.map((p, i) => {
            const r = radius(i);
            const cx = Math.min(w - r, Math.max(r, p.x));
            const cy = Math.min(h - r, Math.max(r, p.y));
            const cls = isSel(i) ? "kf-point sel" : hover === i ? "kf-point hover" : "kf-point";
            return (
              <g key={i} className={cls} data-kf-index={i}>
                <circle className="kf-hit" cx={p.x} cy={p.y} r={Math.max(24, r + 16)} fill="transparent" />
                <circle className="kf-handle" cx={cx} cy={cy} r={r} />
                {hover === i && <path className="kf-cross" d={`M${cx - 3.6} ${cy}H${cx + 3.6}M${cx} ${cy - 3.6}V${cy + 3.6}`} />}
              </g>
            );
          })}
      </svg>
    </div>
      {readouts.map((r) => (
        <div key={r.index} className={`kf-readout${r.active ? " active" : ""}`} style={{ left: r.left, top: r.row ? 32 : 19 }}>
          {r.text}
        </div>
      ))}
    </>
  );
});
