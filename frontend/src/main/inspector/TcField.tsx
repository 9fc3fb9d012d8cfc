// A timecode field of the inspector: frames at the rate, read strictly when it is left.
import { useTimeEntry } from "../ui/timeEntry";
import { CheckedInput } from "../ui/CheckedInput";

export function TcField({ value, fps, onCommit, testid }: { value: number; fps: number; onCommit: (frames: number) => void; testid?: string }) {
  const entry = useTimeEntry(value, fps, onCommit);
  return <CheckedInput {...entry.input} refusal={entry.refusal} className="tc-field" data-testid={testid} />;
}
