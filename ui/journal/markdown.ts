// Entry text stays plain in the vault; the entry view and the Playground's preview show it as
// Markdown. Raw HTML in an entry is text (html: false escapes it), pictures are not fetched, and
// a link is only one of the kinds the shell hands to the link opener.
import MarkdownIt from "markdown-it";

const md = new MarkdownIt({ html: false, linkify: true, breaks: true, typographer: false });
md.disable("image");

const LINK = /^(https?:|mailto:|tel:)/i;
md.validateLink = (url) => LINK.test(url.trim());

const defaultLinkOpen = md.renderer.rules.link_open ?? ((tokens, idx, options, _env, self) => self.renderToken(tokens, idx, options));
md.renderer.rules.link_open = (tokens, idx, options, env, self) => {
  tokens[idx]!.attrSet("rel", "noopener noreferrer");
  return defaultLinkOpen(tokens, idx, options, env, self);
};

/** The text as HTML, safe to place in the page. */
export function renderMarkdown(text: string): string {
  return md.render(text ?? "");
}
