// The core module's glue, a classic script that defines one global, DvrlRunner (see the end).
var DvrlRunner = (function () {
