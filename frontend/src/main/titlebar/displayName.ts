// The project's display name: its name, or this language's "Untitled" when the name is empty or any
// language's untitled text (a project saved under another language).
import { lang } from "../../shared/texts/lang";

export const displayName = (stored: string | null | undefined): string => lang.localisedDefault(stored, "store.untitledProject");
