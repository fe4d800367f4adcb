// The module's imports from the page: secure random bytes, publishing dvrlWallet and its ready
// event, and the marshalling of page values into the core's tagged argument form.
mergeInto(LibraryManager.library, {
  // A failure is answered as 1, which the core turns into the call's failure text; it never
  // falls back to a weaker source.
  dvrl_random_fill: function (ptr, len) {
    try {
      var c = globalThis.crypto;
      // getRandomValues fills at most 65,536 bytes per call.
      for (var off = 0; off < len; off += 65536) {
        c.getRandomValues(HEAPU8.subarray(ptr + off, ptr + Math.min(len, off + 65536)));
      }
      return 0;
    } catch (e) {
      return 1;
    }
  },

  $dvrlMarshal: function (args) {
    var MAX_DEPTH = 2;
    var MAX_MEMBERS = 1024;
    var enc = new TextEncoder();
    var parts = [];
    var size = 0;
    function push(bytes) {
      parts.push(bytes);
      size += bytes.length;
    }
    function u8(v) {
      push(Uint8Array.of(v));
    }
    function u32(v) {
      var b = new Uint8Array(4);
      new DataView(b.buffer).setUint32(0, v, true);
      push(b);
    }
    function text(s) {
      var b = enc.encode(s);
      u32(b.length);
      push(b);
    }
    function value(v, depth) {
      var t = typeof v;
      if (v === undefined) return u8(0);
      if (v === null) return u8(1);
      if (t === 'boolean') {
        u8(2);
        return u8(v ? 1 : 0);
      }
      if (t === 'number') {
        u8(3);
        var b = new Uint8Array(8);
        new DataView(b.buffer).setFloat64(0, v, true);
        push(b);
        return text(String(v));
      }
      if (t === 'string') {
        u8(4);
        return text(v);
      }
      if (t === 'function') return u8(6);
      if (t === 'symbol') return u8(7);
      if (t === 'bigint') {
        u8(8);
        return text(String(v));
      }
      // Any other value is an object; its members are read by name, one level down.
      u8(5);
      var names = [];
      if (depth < MAX_DEPTH) {
        try {
          for (var k in v) {
            if (names.length >= MAX_MEMBERS) break;
            names.push(k);
          }
        } catch (e) {
          names = [];
        }
      }
      u32(names.length);
      for (var i = 0; i < names.length; i++) {
        text(names[i]);
        var m;
        try {
          m = v[names[i]];
        } catch (e) {
          m = undefined;
        }
        value(m, depth + 1);
      }
    }
    u32(args.length);
    for (var i = 0; i < args.length; i++) value(args[i], 0);
    var out = new Uint8Array(size);
    var off = 0;
    for (var j = 0; j < parts.length; j++) {
      out.set(parts[j], off);
      off += parts[j].length;
      // The parts may hold a password or a phrase.
      parts[j].fill(0);
    }
    return out;
  },

  $dvrlCall__deps: ['$dvrlMarshal', 'malloc', 'free'],
  $dvrlCall: function (name, args) {
    var wire;
    try {
      wire = dvrlMarshal(args);
    } catch (e) {
      return { ok: false, error: 'cannot read the arguments: ' + String(e && e.message) };
    }
    var nameBytes = new TextEncoder().encode(name);
    var namePtr = _malloc(nameBytes.length + 1);
    var argsPtr = _malloc(wire.length + 1);
    var lenPtr = _malloc(4);
    if (!namePtr || !argsPtr || !lenPtr) {
      wire.fill(0);
      if (namePtr) _free(namePtr);
      if (argsPtr) _free(argsPtr);
      if (lenPtr) _free(lenPtr);
      return { ok: false, error: 'out of memory: the arguments are too large' };
    }
    HEAPU8.set(nameBytes, namePtr);
    HEAPU8.set(wire, argsPtr);
    wire.fill(0);
    var outPtr = _dvrl_call(namePtr, nameBytes.length, argsPtr, wire.length, lenPtr);
    // The call may have grown the memory: read the views afresh.
    HEAPU8.fill(0, argsPtr, argsPtr + wire.length);
    _free(argsPtr);
    _free(namePtr);
    var outLen = HEAPU32[lenPtr >> 2];
    _free(lenPtr);
    var json = UTF8ToString(outPtr, outLen);
    _dvrl_free(outPtr, outLen);
    var r = JSON.parse(json);
    return r.ok ? { ok: true, value: r.value } : { ok: false, error: r.error };
  },

  dvrl_publish__deps: ['$dvrlCall'],
  dvrl_publish: function (ptr, len) {
    var names = JSON.parse(UTF8ToString(ptr, len));
    var table = {};
    names.forEach(function (name) {
      // The page's this is ignored.
      table[name] = function () {
        return dvrlCall(name, Array.prototype.slice.call(arguments));
      };
    });
    globalThis.dvrlWallet = table;
  },

  dvrl_ready: function () {
    globalThis.dispatchEvent(new Event('dvrl-wallet-ready'));
  },
});
