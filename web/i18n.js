// Message tables. English only; on the desktop a key's "_d" variant is preferred.
"use strict";
const LANG = "en";

// The host name of the download page, for the two texts that send the user there. Read when the
// text is looked up: the desktop configuration loads after this script.
function downloadHost() {
  try {
    return new URL(globalThis.DVRL_DESKTOP.downloadUrl).host;
  } catch {
    return "";
  }
}

const I18N = Object.freeze({
  en: Object.freeze({
    brand_sub: "DVRL Wallet",
    loading: "Loading the Quantum-Safe signing module…",
    welcome_title: "DVRL Wallet",
    welcome_lead_d:
      "Create a new wallet or import one you already have. Your private key stays on this computer and is never sent to any server.",
    create: "Create new wallet",
    import_existing: "Import existing wallet",
    phrase_title: "Recovery phrase",
    phrase_warn:
      "Write these 34 words on paper in this exact order and keep them safe. Anyone with this phrase can take all your coins. If you lose the phrase and forget your password, nobody can recover the wallet.",
    copy_phrase: "Copy phrase",
    phrase_saved: "I have written down all the words",
    cancel: "Cancel",
    continue: "Continue",
    import_title: "Import wallet",
    tab_phrase: "Recovery phrase",
    tab_keystore: "Keystore file",
    tab_seed: "Hex seed",
    ph_phrase: "Paste the 34 words, separated by spaces",
    ph_keystore_pw: "Keystore file password",
    keystore_note:
      "Files made with the Dovrelaine node's account command use strong encryption; decrypting takes a few seconds.",
    ph_seed: "0x… (102 hex characters)",
    back: "Back",
    import: "Import",
    pw_title_d: "Set a password for this computer",
    pw_lead_d:
      "The wallet is stored encrypted on this computer. You will use this password to unlock it. Encrypting takes a few seconds.",
    ph_pw1: "Password (at least 8 characters)",
    ph_pw2: "Repeat password",
    pw_save: "Save and open wallet",
    unlock_title: "Unlock wallet",
    ph_pw: "Password",
    unlock: "Unlock",
    forget_link_d: "Use a different wallet (remove this one from this computer)",
    balance: "Balance",
    copy: "Copy",
    copied: "Copied",
    backup: "Back up keystore",
    show_phrase: "Show recovery phrase",
    lock: "Lock wallet",
    footer_d:
      "Quantum-Safe ML-DSA-87 signatures. Transactions are signed on this computer. Testnet coins have no value.",
    community: "Community:",
    no_wasm: "This browser does not support WebAssembly.",
    wasm_fail: "Could not load the signing module: {0}",
    ks_read_fail_d:
      "Could not read the saved wallet: {0}. If you create or import a wallet, the app keeps the old file.",
    pw_short: "Password must be at least 8 characters.",
    pw_mismatch: "The two passwords do not match.",
    encrypting: "Encrypting…",
    unlocking: "Unlocking…",
    decrypting: "Decrypting…",
    importing: "Importing…",
    pick_file: "Choose a keystore file.",
    file_big: "File too large to be a keystore.",
    ks_changed: "The stored wallet changed. The wallet was locked; unlock it again.",
    wallet_pw: "Wallet password",
    backup_title: "Back up keystore",
    backup_note:
      "Download a keystore file encrypted with your wallet password (node-strength encryption, takes a few seconds). It can be imported back into this wallet or the Dovrelaine node.",
    download: "Download",
    phrase_view_title: "Show recovery phrase",
    phrase_view_warn:
      "Do not screenshot it or paste it into chat or email. Anyone who sees this phrase can take your coins.",
    show: "Show",
    done: "Done",
    forget_title_d: "Remove wallet from this computer",
    forget_warn_d:
      "The wallet file will be deleted from this computer. Only do this if you have the recovery phrase or a keystore backup.",
    remove: "Remove",
    phrase_copied:
      "Copied. Paste it only into a password manager or an offline file you control, never into chat, email or online notes. The clipboard will be cleared in 60 seconds.",
    phrase_clip_cleared: "The phrase was removed from the clipboard.",
    copy_fail: "Could not copy. Please write the words down by hand.",

    busy: "Working…",
    confirm: "Confirm",

    E_LOCKED: "Wallet is locked.",
    E_MNEMONIC: "Invalid recovery phrase.",
    E_SEED: "Invalid hex seed.",
    E_KEYSTORE: "Wrong password or damaged keystore file.",
    E_KS_ADDR: "The address in the keystore file does not match its key.",
    E_PW_SHORT: "Password must be at least 8 characters.",
    E_WALLET_TYPE: "Unsupported wallet type.",
    E_AMOUNT: "Invalid amount.",
    E_DECIMALS: "At most 18 decimal places.",
    E_TO: "Invalid recipient address.",
    E_TX_PARAMS: "Invalid transaction parameters.",
    E_FROM: "The request is for a different wallet.",
    E_DATA_BIG: "Transaction data is too large.",
    E_TOKEN_DATA: "The contract returned data the wallet cannot read.",
    E_TOKEN_SYMBOL:
      "This token's symbol is not allowed (only letters A–Z, digits and . _ -, at most 11, and not DVRL).",
    E_CANCELLED: "Cancelled.",
    E_KS_INVALID: "Invalid keystore data.",
    E_KS_TOO_BIG: "Keystore data is too large.",
    E_KS_IO: "Could not read or write the wallet file: {0}",

    faucet: "Get test DVRL (faucet)",
    explorer: "View on explorer",
    history: "History",
    offline: "You are offline. Balance, history and sending need an Internet connection.",
    get outdated() {
      return `This app version is too old for the network. Download the latest version from ${downloadHost()} before sending.`;
    },
    net_changed:
      "The network has been reset (was chain {0}, now {1}). Coins from the old test network do not carry over. Sending is paused until you confirm.",
    net_ack: "Use the new network",
    get chain_unsupported() {
      return `this app does not support chain {0}; download the latest version from ${downloadHost()}`;
    },
    rpc_error: "RPC error {0}",
    config_fail: "the server sent no configuration (HTTP {0})",
    net_timeout: "no answer within {0} seconds",
    net_too_large: "answer larger than {0} MB",
    net_queue_full: "too many requests waiting",
    chain_mismatch: "chain ID mismatch",
    node_down: "Cannot reach node: {0}",
    block_n: "block {0}",
    reindexing: "Reading the chain (up to block {0})…",
    history_fail: "Could not load history.",
    no_tx: "No transactions yet.",
    sent_to: "Sent to {0}",
    recv_from: "Received from {0}",
    pending: "Waiting for a block",
    block_at: "Block {0} · {1}",
    failed: "FAILED",

    send_title: "Send",
    asset_label: "Asset",
    to_label: "Recipient address",
    ph_to: "Q… (128 hex characters after Q)",
    amount_label: "Amount",
    max: "Max",
    review: "Review transaction",
    amount_fmt: "Amount must be digits with one decimal point, e.g. 12.5",
    no_fee: "Balance too low to pay the fee.",
    calc_fee: "Estimating fee…",
    bad_to:
      "Invalid recipient address. DVRL addresses start with Q followed by 128 hex characters.",
    self_send: "That is your own address.",
    chain_changed: "The node changed chain ID; stopping for safety.",
    insufficient: "Insufficient balance (need {0} DVRL including the maximum fee).",
    confirm_send: "Confirm send",
    k_network: "Network",
    asset_native: "DVRL (native coin)",
    k_to: "To",
    k_amount: "Amount",
    k_fee: "Max fee",
    fee_high: "Warning: the fee is unusually high compared with the amount. Check before confirming.",
    irreversible: "Sent transactions cannot be cancelled. Double-check the address.",
    sign_send: "Sign and send",
    sent_ok: "Sent. The transaction should be in a block within 6 to 12 seconds.",
    sent_unsure:
      "The transaction may have been sent: no clear answer came back. Look for it in the list below before sending again.",
    send_unsure_warn:
      "A transaction that may have been sent is still waiting for a block. Check the list below before sending again.",
    fee_suspicious: "The network asked for an unusually large fee. Not sending for safety.",
    net_changed_send: "The network changed. Confirm the new network in the yellow bar first.",

    tokens: "Tokens",
    add_token: "Add token",
    tok_none: "No tokens added.",
    tok_add_title: "Add token",
    tok_addr_label: "Token contract address",
    tok_lookup: "Look up",
    tok_confirm_title: "Add this token?",
    k_contract: "Contract",
    k_symbol: "Symbol",
    k_name: "Name",
    k_decimals: "Decimals",
    k_token_bal: "Your balance",
    tok_warn:
      "Anyone can create a token with any name and symbol. Only add a token if you trust where the contract address came from.",
    tok_exists: "This token is already in the list.",
    tok_max: "At most {0} tokens.",
    tok_not_token: "This address does not answer like a token contract.",
    tok_remove: "Remove",
    tok_remove_title: "Remove token?",
    tok_remove_note:
      "Only removes it from this list. Your tokens stay on the chain and you can add it again.",
    tok_bal_fail: "Could not read token balances.",
    tok_insufficient: "Insufficient token balance (you have {0}).",
    tok_to_contract: "Do not send tokens to the token contract itself: they would be lost.",
    tok_decimals: "At most {0} decimal places for this token.",
    tok_tx: "Contract call ({0})",
    tok_asset_reset: "The selected token was removed: asset switched to DVRL, amount cleared.",
    tok_call_failed: "The token contract refused this transfer.",
    k_token: "Token",
    tok_send_warn:
      "Token name and symbol are set by whoever created the contract. Check the contract address above.",
  }),
});

const locale = () => "en-US";

// The text of a key with "{0}".."{9}" filled; an absent argument shows as nothing, a key the
// table lacks as itself.
function t(key, ...args) {
  const table = I18N[LANG];
  const desktop = typeof Platform !== "undefined" && Platform.desktop;
  const k = desktop && Object.hasOwn(table, key + "_d") ? key + "_d" : key;
  const text = Object.hasOwn(table, k) ? table[k] : key;
  return text.replace(/\{(\d)\}/g, (_, n) => (args[n] === undefined || args[n] === null ? "" : String(args[n])));
}

// An error text of the core or the host as a message: a known code before the first ":" is
// translated with the rest as its detail; any other text shows unchanged.
function tErr(msg) {
  const s = String(msg);
  const i = s.indexOf(":");
  const code = i < 0 ? s : s.slice(0, i);
  if (!/^E_[A-Z_]+$/.test(code) || !Object.hasOwn(I18N[LANG], code)) return s;
  return t(code, i < 0 ? "" : s.slice(i + 1).trim());
}

function applyI18n() {
  document.documentElement.lang = LANG;
  document.title = "Dovrelaine Wallet (DVRL)";
  for (const el of document.querySelectorAll("[data-i18n]")) el.textContent = t(el.dataset.i18n);
  for (const el of document.querySelectorAll("[data-i18n-ph]")) el.placeholder = t(el.dataset.i18nPh);
}
