// A timecode field of the inspector: frames at the rate, read strictly when it is left.
import { useTimeEntry } from "../ui/timeEntry";

export function TcField({ value, fps, onCommit, testid }: { value: number; fps: number; onCommit: (frames: number) => void; testid?: string }) {
  const entry = useTimeEntry(value, fps, onCommit);
  return <input className="tc-field" data-testid={testid} spellCheck={false} {...entry} />;
}
