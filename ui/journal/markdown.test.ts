import { describe, expect, it } from "vitest";
import { renderMarkdown } from "./markdown";

describe("markdown as written", () => {
  it.each([
    ["a heading", "# Morning", "<h1>Morning</h1>"],
    ["emphasis", "a *quiet* **day**", "<p>a <em>quiet</em> <strong>day</strong></p>"],
    ["a list", "- tea\n- rain", "<ul>\n<li>tea</li>\n<li>rain</li>\n</ul>"],
    ["a quote", "> said she", "<blockquote>\n<p>said she</p>\n</blockquote>"],
    ["a line break kept", "one\ntwo", "<p>one<br>\ntwo</p>"],
    ["a link", "[the sea](https://example.org/sea)", '<p><a href="https://example.org/sea" rel="noopener noreferrer">the sea</a></p>'],
    ["raw HTML is text", "<script>alert(1)</script> <b>x</b>", "<p>&lt;script&gt;alert(1)&lt;/script&gt; &lt;b&gt;x&lt;/b&gt;</p>"],
    ["a script link is no link", "[x](javascript:alert(1))", "<p>[x](javascript:alert(1))</p>"],
    ["a file link is no link", "[x](file:///etc/passwd)", "<p>[x](file:///etc/passwd)</p>"],
    ["a picture is not fetched, only linked", "![p](https://example.org/p.png)", '<p>!<a href="https://example.org/p.png" rel="noopener noreferrer">p</a></p>'],
  ])("%s", (_n, text, html) => {
    expect(renderMarkdown(text).trim()).toBe(html);
  });
});
