// The remote page asks for its access key before it can read any state, so it carries that one text itself in
// every language. It must read as the dictionaries do.
import { expect, it } from "vitest";
import page from "../../../../src/remote/remote_page.cpp?raw";
import { LANGUAGES, loadDictionary, translate } from "./i18n";

it("the remote page's key request reads as each dictionary's, in every language", async () => {
  await Promise.all(LANGUAGES.map(({ code }) => loadDictionary(code)));
  const table = /^var NEEDKEY=(\{.*\});$/m.exec(page);
  expect(table, "the page's NEEDKEY table").not.toBeNull();
  expect(JSON.parse(table![1]!)).toEqual(Object.fromEntries(LANGUAGES.map(({ code }) => [code, translate(code, "webRemote.needKey")])));
});
