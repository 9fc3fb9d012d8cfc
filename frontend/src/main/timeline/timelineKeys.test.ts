import { beforeEach, describe, expect, it, vi } from "vitest";
import { setDeps } from "../store/deps";
import { useStore } from "../store/store";
import { timelineKey } from "./timelineKeys";

setDeps({ bridge: { tcSetFps: vi.fn(async () => undefined), tcSetOffset: vi.fn(async () => undefined), tcStop: vi.fn(async () => undefined), tcSeek: vi.fn(async () => undefined), miniToggle: vi.fn(async () => false), isDesktop: false } });
const S = () => useStore.getState();
const video = () => S().folders.find((f) => f.id === S().activeFolderId)!.tracks.find((t) => t.kind === "video")!.id;
const ctrlV = () => ({ key: "v", ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, defaultPrevented: false, target: null, preventDefault: vi.fn() }) as unknown as KeyboardEvent;

describe("command+V on the timeline", () => {
  beforeEach(() => S().newProject());

  it.each([
    ["a focused keyframe and an empty keyframe clipboard: nothing", true, false, 1, 2],
    ["a focused keyframe and a keyframe in the clipboard: the keyframe is pasted", true, true, 1, 3],
    ["no focused keyframe: the clips are pasted", false, false, 2, 2],
  ])("%s", (_n, focused, points, clips, keyframes) => {
    const cue = S().addCue({ presetId: "layer_opacity" });
    const id = S().placeClip(cue, video(), 0)!;
    S().updateClip(id, { durationFrames: 100, keyframes: [{ t: 0, v: 0 }, { t: 1, v: 1 }] });
    S().selectClip(id);
    S().copySelectedClips(false);
    useStore.setState({
      focusedPanel: "clips",
      currentFrame: 50,
      keyframeClipboard: points ? { t: 0.5, v: 0.5 } : null,
      selectedKeyframe: focused ? { clipId: id, index: 0 } : null,
    } as never);
    timelineKey(ctrlV());
    expect([Object.keys(S().clips).length, S().clips[id]!.keyframes!.length]).toEqual([clips, keyframes]);
  });
});
