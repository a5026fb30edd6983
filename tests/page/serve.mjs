// Serves the page against the stub API until killed, and prints its address:
// for a look at the page in a browser or in the installer window.
//   node tests/page/serve.mjs
import { startStub, makeState } from './stub.mjs';

const stub = await startStub({ state: makeState({ installed: '1.0.1' }) });
console.log(stub.url);
process.on('SIGTERM', () => stub.close().then(() => process.exit(0)));
