import { describe, expect, it } from "vitest";
import { learnedArg } from "./valueRule";

describe("the value a learned address takes", () => {
  const cases: [string, unknown, string][] = [
    ["/composition/layers/1/video/opacity", 0.5, "float 0.5"],
    ["/composition/layers/1/clips/3/audio/volume", 0.96875, "float -6"],
    ["/composition/layers/1/clips/3/audio/volume", 1.7, "float 0"],
    ["/composition/layers/1/video/opacity", NaN, "float 1"],
    ["/composition/layers/1/clips/2/connect", 0, "int 1"],
    ["/composition/layers/2/select", 0.3, "int 1"],
    ["/composition/layers/1/video/mixer/blendmode/extra", 3.6, "int 4"],
    ["/composition/layers/1/name", 2, "float 2"],
    ["/custom/thing", undefined, "int 1"],
  ];
  it.each(cases)("%s %s", (address, value, expected) => {
    const a = learnedArg(address, value);
    expect(`${a.type} ${a.value}`).toBe(expected);
  });
});
