// Word lists of the recovery phrase. The words are drawn as generated content from a style sheet
// of the list's own, so they are never text of the document: no selection can hold them (Ctrl+A,
// caret browsing, a drag, a script's select-all), none of them reaches X11's primary selection,
// which is never marked secret nor cleared, and the copy button stays the only way out.
"use strict";

const phraseLists = new WeakMap(); // list -> {sheet, words}
let phraseListCount = 0;

const cssString = (s) => '"' + s.replace(/[\\"\u0000-\u001f\u007f]/g, (c) => "\\" + c.charCodeAt(0).toString(16) + " ") + '"';

function fillWords(list, words) {
  clearWords(list);
  const id = String(++phraseListCount);
  list.dataset.phrase = id;
  const sheet = new CSSStyleSheet();
  words.forEach((w, i) => {
    sheet.insertRule(`ol[data-phrase="${id}"] > li:nth-child(${i + 1})::after { content: ${cssString(w)}; }`, i);
  });
  document.adoptedStyleSheets = [...(document.adoptedStyleSheets || []), sheet];
  phraseLists.set(list, { sheet, words: [...words] });
  list.replaceChildren(...words.map(() => el("li", "")));
}

// The words a list shows, in order.
const listedWords = (list) => [...(phraseLists.get(list)?.words ?? [])];

function clearWords(list) {
  list.replaceChildren();
  const shown = phraseLists.get(list);
  if (!shown) return;
  phraseLists.delete(list);
  document.adoptedStyleSheets = (document.adoptedStyleSheets || []).filter((s) => s !== shown.sheet);
  while (shown.sheet.cssRules.length) shown.sheet.deleteRule(0);
  shown.words.fill("");
}
