// The pkijs peer of the policy benchmark: times CertificateChainValidationEngine
// verifying one chain with policy processing, and prints nanoseconds per
// verification.
//   node x509_policy_pkijs.mjs <node_modules> <chain.json> <count>
// chain.json: {"certs": [hexadecimal DER, the trust anchor first, the end
// certificate last], "initial": [dotted policies]}.
import { readFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [modules, input, count] = process.argv.slice(2);
const pkijs = await import(pathToFileURL(join(modules, 'pkijs/build/index.js')).href);
pkijs.setEngine('node', new pkijs.CryptoEngine({ name: 'node', crypto: webcrypto }));
const c = JSON.parse(readFileSync(input, 'utf8'));
const der = (h) => {
  const b = Buffer.from(h, 'hex');
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
};
const n = Number(count);
const once = async () => {
  // Decoding the chain is part of the operation, as on our side.
  const certs = c.certs.map((h) => pkijs.Certificate.fromBER(der(h)));
  const engine = new pkijs.CertificateChainValidationEngine({
    trustedCerts: [certs[0]],
    certs,
    checkDate: new Date('2026-01-01T00:00:00Z'),
  });
  const r = await engine.verify({ initialPolicySet: c.initial });
  if (!r.result) throw new Error(r.resultMessage);
};
await once();
const start = process.hrtime.bigint();
for (let i = 0; i < n; i++) await once();
console.log(String((process.hrtime.bigint() - start) / BigInt(n)));
