// The in-page dialog and the small element helpers every flow uses with it.
"use strict";

let modalClose = null; // the open dialog's close operation
let modalSeq = 0; // the number of the last dialog opened

// A button's busy state: the label is kept in data-label while `text` (or "Working…") shows.
function setBusy(btn, busy, text) {
  if (busy) {
    if (btn.dataset.label === undefined) btn.dataset.label = btn.textContent;
    btn.textContent = text || t("busy");
    btn.disabled = true;
  } else {
    if (btn.dataset.label !== undefined) btn.textContent = btn.dataset.label;
    delete btn.dataset.label;
    btn.disabled = false;
  }
}

function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined && text !== null) e.textContent = text;
  return e;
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

// Opens the dialog; resolves true when it closed through OK (after onOk succeeded, when given),
// false through Cancel or a lock. An action that outlives its dialog touches nothing.
function modal(title, bodyNodes, okText = t("confirm"), onOk) {
  const seq = ++modalSeq;
  const ok = $("mOk");
  const cancel = $("mCancel");
  $("mTitle").textContent = title;
  $("mBody").replaceChildren(...bodyNodes);
  $("mErr").textContent = "";
  delete ok.dataset.label;
  ok.textContent = okText;
  ok.disabled = false;
  $("modal").classList.remove("hidden");

  return new Promise((resolve) => {
    const own = () => seq === modalSeq && modalClose === close;
    function close(value) {
      if (own()) {
        modalClose = null;
        $("modal").classList.add("hidden");
        ok.removeEventListener("click", onOkClick);
        cancel.removeEventListener("click", onCancel);
      }
      resolve(value);
    }
    const onCancel = () => close(false);
    async function onOkClick() {
      if (!onOk) return close(true);
      if (ok.disabled) return;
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
    modalClose = close;
  });
}
