  // The page's handle on the core module:
  //   const runner = new DvrlRunner();
  //   WebAssembly.instantiateStreaming(resp, runner.importObject)  (or instantiate(bytes, ...))
  //   runner.run(instance);  // publishes dvrlWallet, then dispatches "dvrl-wallet-ready" once
  // The page instantiates the module itself; the glue never fetches and never evaluates code.
  function DvrlRunner() {
    var self = this;
    this._receive = null;
    this.importObject = null;
    // The factory asks for the instance synchronously while it is built, which hands us its
    // import object before the page instantiates anything.
    this.ready = createDvrlModule({
      instantiateWasm: function (imports, receive) {
        self.importObject = imports;
        self._receive = receive;
        return {};
      },
    });
    if (!this.importObject) throw new Error('dvrl: the module gave no import object');
  }
  DvrlRunner.prototype.run = function (instance) {
    if (!this._receive) throw new Error('dvrl: the module has already run');
    var receive = this._receive;
    this._receive = null;
    receive(instance);
    return this.ready;
  };
  return DvrlRunner;
})();
