// The sticky time ruler; ticks are built only near the visible window.
import { memo } from "react";
import { rulerTicks } from "./layout";

export const Ruler = memo(function Ruler(props: { x0: number; x1: number; zoom: number; fps: number; total: number; width: number }) {
  const ticks = rulerTicks(props, props.zoom, props.fps, props.total);
  return (
    <div className="tl-ruler" style={{ width: props.width }}>
      {ticks.labels.map((l) => (
        <div key={`l${l.x}`} className="tl-tick" style={{ left: l.x }}>
          <span>{l.text}</span>
        </div>
      ))}
      {ticks.seconds.map((x) => (
        <div key={`s${x}`} className="tl-tick second" style={{ left: x }} />
      ))}
      {ticks.frames.map((f) => (
        <div key={`f${f.x}`} className="tl-tick minor" style={{ left: f.x }}>
          {f.n !== null && <span>{f.n}</span>}
        </div>
      ))}
    </div>
  );
});
