// The one state container of the main window: the project document and all interface state, with actions that
// replace changed parts immutably (a changed record is replaced along with every collection holding it).
import { create } from "zustand";
import { baseActions } from "./base";
import { installDirtyTracking } from "./dirty";
import { documentActions } from "./document";
import { historyActions } from "./history";
import { editingActions } from "./editing";
import { clipFlagActions } from "./clipFlags";
import { followActions } from "./followActions";
import { musicActions } from "./music";
import { notesActions } from "./notes";
import { oscOutputsActions } from "../osc/outputsSlice";
import { oscLearnActions } from "../osc/learnSlice";
import { initialDocument, initialUi } from "./state";
import type { CoreApi, StoreState } from "./types";

export const useStore = create<StoreState>()((_set, _get, api) => {
  const a = api as unknown as CoreApi;
  const history = historyActions(a);
  const editing = editingActions(a, history);
  const music = musicActions(a, history);
  return {
    ...initialDocument(),
    ...initialUi(),
    ...baseActions(a),
    ...history,
    ...editing,
    ...clipFlagActions(a, history),
    ...followActions(a, history),
    ...music,
    ...notesActions(a, music, history),
    ...documentActions(a),
    ...oscOutputsActions(a, history),
    ...oscLearnActions(a, editing),
  };
});

installDirtyTracking(useStore as unknown as CoreApi);

export type { StoreState };
