// A monitor row's time: local wall clock with milliseconds (14:03:07.042).
const two = (n: number) => String(n).padStart(2, "0");

export function formatLogTime(ms: number): string {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "--:--:--.---";
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, "0")}`;
}
