// A lane's header in the sticky label column: lock, name (double-click renames in place), remove.
import { memo, useRef, useState } from "react";
import { useT } from "../../shared/texts/react";
import { useStore } from "../store/store";
import { Icon } from "../../shared/Icons";
import type { Track } from "../store/records";

export const TrackHeader = memo(function TrackHeader({ track, height }: { track: Track; height: number }) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  const cancelled = useRef(false);
  const kind = track.kind === "audio" || track.kind === "rec" ? track.kind : "video";
  const finish = (text: string | null) => {
    setEditing(false);
    if (text !== null && !cancelled.current) useStore.getState().renameTrack(track.id, text.trim() || track.name);
  };
  return (
    <div
      className={`tl-label ${kind}${track.locked ? " locked" : ""}`}
      style={{ height }}
      title={t("timeline.trackRenameHint", { name: track.name })}
      onDoubleClick={() => {
        cancelled.current = false;
        setEditing(true);
      }}
    >
      <button
        className="tl-lock"
        title={track.locked ? t("timeline.lockedClickToUnlock") : t("timeline.lockLane")}
        onClick={() => useStore.getState().toggleTrackLock(track.id)}
        onDoubleClick={(e) => e.stopPropagation()}
      >
        <Icon name={track.locked ? "lock" : "unlock"} size={13} />
      </button>
      {editing ? (
        <input
          className="tl-rename"
          autoFocus
          defaultValue={track.name}
          onFocus={(e) => e.currentTarget.select()}
          onBlur={(e) => finish(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") e.currentTarget.blur();
            else if (e.key === "Escape") {
              cancelled.current = true;
              finish(null);
            }
            e.stopPropagation();
          }}
        />
      ) : (
        <span className="tl-name">{track.name}</span>
      )}
      <button className="tl-remove" title={t("timeline.removeTrack")} onClick={() => useStore.getState().removeTrack(track.id)} onDoubleClick={(e) => e.stopPropagation()}>
        ×
      </button>
    </div>
  );
});
