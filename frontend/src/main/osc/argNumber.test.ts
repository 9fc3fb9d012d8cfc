import { describe, expect, it } from "vitest";
import { learnArgNumber, monitorArgNumber } from "./argNumber";

describe("argument numbers", () => {
  const cases: [unknown, number, number][] = [
    // value, learn/picker, monitor
    [{ value: 0.5 }, 0.5, NaN],
    [{ val: "2" }, 2, NaN],
    [{}, NaN, NaN],
    [null, NaN, NaN],
    ["", 0, 0],
    ["  ", 0, 0],
    ["x12y", 12, 12],
    ["x1e3", 1000, 1],
    ["-0.25", -0.25, -0.25],
    ["1e3", 1000, 1000],
    ["1e999", NaN, 1], // an overflowing exponent is no usable value
    ["NaN", NaN, NaN],
    ["-", NaN, NaN],
    [0.75, 0.75, 0.75],
    [true, NaN, NaN],
  ];
  it.each(cases)("%j", (v, learn, monitor) => {
    expect(learnArgNumber(v)).toBe(learn);
    expect(monitorArgNumber(v)).toBe(monitor);
  });
});
