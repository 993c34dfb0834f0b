import { describe, expect, it } from "vitest";
import { hashtagsOf, withHashtags } from "./hashtags";

describe("hashtags in the text", () => {
  it.each([
    ["one tag", "a day of #work", ["work"]],
    ["at the start, then punctuation", "#rest. then #sea, and #sea again", ["rest", "sea"]],
    ["case aside, the first spelling kept", "#Home then #home", ["Home"]],
    ["letters of any script", "#café and #путь", ["café", "путь"]],
    ["inner dash kept, trailing dash dropped", "#work-life and #tired-", ["work-life", "tired"]],
    ["a markdown heading is no tag", "# Heading\n## Sub", []],
    ["a number is no tag", "#1 priority, #2024", []],
    ["inside a word or a link", "C# and page#part and a&#39;b and x/#y", []],
    ["a doubled mark", "##twice", []],
    ["after a bracket or a quote", "(#inside) \"#quoted\"", ["inside", "quoted"]],
  ])("%s", (_n, text, tags) => {
    expect(hashtagsOf(text)).toEqual(tags);
  });

  it.each([
    ["adds after the chosen tags", ["dream"], "so #tired", ["dream", "tired"]],
    ["keeps a tag already chosen in another case", ["Work"], "#work again", ["Work"]],
    ["nothing named leaves the list as it was", ["a"], "plain", ["a"]],
  ])("%s", (_n, tags, text, want) => {
    expect(withHashtags(tags, text)).toEqual(want);
  });
});
