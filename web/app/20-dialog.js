// The in-page dialog and the small element helpers every flow uses with it.
"use strict";

let modalClose = null; // the open dialog's close operation
let modalSeq = 0; // the number of the last dialog opened
let modalReturn = null; // where the focus goes back to when the dialog closes

// A button's busy state: the label is kept in data-label while `text` (or "Working…") shows.
// A disabled button loses the keyboard focus; a busy one that had it takes it back when its step
// ends, unless the user has put the focus somewhere else meanwhile (or a dialog holds it).
function setBusy(btn, busy, text) {
  if (busy) {
    if (btn.dataset.label === undefined) btn.dataset.label = btn.textContent;
    if (document.activeElement === btn) btn.dataset.hadFocus = "";
    btn.textContent = text || t("busy");
    btn.disabled = true;
  } else {
    if (btn.dataset.label !== undefined) btn.textContent = btn.dataset.label;
    delete btn.dataset.label;
    btn.disabled = false;
    if (btn.dataset.hadFocus !== undefined) {
      delete btn.dataset.hadFocus;
      const a = document.activeElement;
      const overlay = $("modal");
      const inDialog = overlay.contains(btn);
      const free = !a || a === document.body || a === btn || (!inDialog && overlay.contains(a));
      if (btn.isConnected && free && (inDialog || overlay.classList.contains("hidden"))) btn.focus();
    }
  }
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = text;
  return e;
}

// An amount's text with a line-break chance after each group separator and nowhere else, so that
// a long balance never splits a group. <wbr> adds nothing to the text, nor to a copy of it.
const groupMarks = new Map(); // locale -> its group separator ("" for none)
function groupBreaks(text) {
  const lang = locale();
  if (!groupMarks.has(lang)) {
    const part = new Intl.NumberFormat(lang).formatToParts(1000).find((p) => p.type === "group");
    groupMarks.set(lang, part ? part.value : "");
  }
  const mark = groupMarks.get(lang);
  if (!mark) return [text];
  const pieces = text.split(mark);
  return pieces.flatMap((piece, i) => (i < pieces.length - 1 ? [piece + mark, el("wbr")] : [piece]));
}

function kv(k, v, mono) {
  const row = el("div", "kv");
  row.append(el("span", "muted", k), el("span", mono ? "mono" : "", v));
  return row;
}

function pwInput(ph) {
  const input = document.createElement("input");
  input.type = "password";
  input.placeholder = ph;
  input.autocomplete = "off";
  return input;
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

// Everything but the overlay stops taking focus, clicks and keys while a dialog is open: the
// page behind must never act on a key meant for the dialog.
function setPageInert(on) {
  for (const node of document.body.children) {
    if (node.id === "modal") continue;
    if (on) node.setAttribute("inert", "");
    else node.removeAttribute("inert");
  }
}

function dialogKeys(e) {
  const overlay = $("modal");
  if (e.key === "Escape") {
    e.preventDefault();
    $("mCancel").click();
  } else if (e.key === "Enter" && e.target.tagName === "INPUT" && overlay.contains(e.target) && !$("mOk").disabled) {
    e.preventDefault();
    $("mOk").click();
  } else if (e.key === "Tab") {
    // Keep Tab inside the dialog, also where the web view would leave the page.
    const list = [...overlay.querySelectorAll(FOCUSABLE)].filter((n) => !n.disabled && n.getClientRects().length);
    if (!list.length) return;
    const i = list.indexOf(document.activeElement); // -1 also when the focus fell outside
    const next = e.shiftKey ? (i <= 0 ? list.length - 1 : i - 1) : i < 0 || i === list.length - 1 ? 0 : i + 1;
    e.preventDefault();
    list[next].focus();
  }
}

// Opens the dialog; resolves true when it closed through OK (after onOk succeeded, when given),
// false through Cancel or a lock. An action that outlives its dialog touches nothing. A dialog
// opened over another one closes the first with false, so its buttons never act again.
function modal(title, bodyNodes, okText = t("confirm"), onOk) {
  if (modalClose) modalClose(false, true);
  else modalReturn = document.activeElement;
  const seq = ++modalSeq;
  const overlay = $("modal");
  const ok = $("mOk");
  const cancel = $("mCancel");
  $("mTitle").textContent = title;
  $("mBody").replaceChildren(...bodyNodes);
  $("mErr").textContent = "";
  delete ok.dataset.label;
  ok.textContent = okText;
  ok.disabled = false;
  setPageInert(true);
  overlay.classList.remove("hidden");

  const promise = new Promise((resolve) => {
    const own = () => seq === modalSeq && modalClose === close;
    // `replaced`: another dialog takes the overlay over at once, so it stays up.
    function close(value, replaced) {
      if (own()) {
        modalClose = null;
        ok.removeEventListener("click", onOkClick);
        cancel.removeEventListener("click", onCancel);
        document.removeEventListener("keydown", dialogKeys, true);
        if (!replaced) {
          overlay.classList.add("hidden");
          setPageInert(false);
          const back = modalReturn;
          modalReturn = null;
          if (back && back.isConnected && typeof back.focus === "function") back.focus();
        }
      }
      resolve(value);
    }
    const onCancel = () => {
      if (own()) close(false);
    };
    async function onOkClick() {
      if (!own() || ok.disabled) return;
      if (!onOk) return close(true);
      setBusy(ok, true);
      try {
        await onOk();
        if (own()) close(true);
      } catch (e) {
        if (own()) {
          $("mErr").textContent = errText(e);
          setBusy(ok, false);
        }
      }
    }
    ok.addEventListener("click", onOkClick);
    cancel.addEventListener("click", onCancel);
    document.addEventListener("keydown", dialogKeys, true);
    modalClose = close;
  });
  // The first field when there is one; otherwise the dialog itself, so that a key still held
  // from the step that opened it confirms nothing.
  const first = $("mBody").querySelector("input, textarea, select");
  (first || overlay.querySelector(".dialog")).focus();
  return promise;
}
