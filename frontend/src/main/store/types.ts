// State types shared by the action modules. Actions see the store through CoreApi (state without actions) so
// their own types do not depend on each other.
import type { DocumentState, Snapshot, UiState } from "./state";
import type { baseActions } from "./base";
import type { historyActions } from "./history";
import type { documentActions } from "./document";
import type { editingActions } from "./editing";
import type { clipFlagActions } from "./clipFlags";
import type { followActions } from "./followActions";
import type { musicActions } from "./music";
import type { notesActions } from "./notes";
import type { oscOutputsActions } from "../osc/outputsSlice";
import type { oscLearnActions } from "../osc/learnSlice";

export type { Snapshot };
export type CoreState = DocumentState & UiState;
export interface CoreApi {
  getState(): CoreState;
  setState(patch: Partial<CoreState>): void;
  subscribe(listener: (s: CoreState, prev: CoreState) => void): () => void;
}
export type Actions = ReturnType<typeof baseActions> & ReturnType<typeof historyActions> & ReturnType<typeof documentActions> & ReturnType<typeof editingActions> & ReturnType<typeof clipFlagActions> & ReturnType<typeof followActions> & ReturnType<typeof musicActions> & ReturnType<typeof notesActions> & ReturnType<typeof oscOutputsActions> & ReturnType<typeof oscLearnActions>;
export type StoreState = CoreState & Actions;
