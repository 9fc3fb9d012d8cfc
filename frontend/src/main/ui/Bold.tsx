// A text whose "**" pairs mark bold runs, rendered as elements: never as markup, so texts that carry a user's
// or a peer's words stay text.
import { Fragment } from "react";

export function boldRuns(text: string): { text: string; bold: boolean }[] {
  return text.split("**").map((part, i) => ({ text: part, bold: i % 2 === 1 })).filter((r) => r.text !== "");
}

export function Bold({ text }: { text: string }) {
  return (
    <>
      {boldRuns(text).map((r, i) => (r.bold ? <b key={i}>{r.text}</b> : <Fragment key={i}>{r.text}</Fragment>))}
    </>
  );
}
