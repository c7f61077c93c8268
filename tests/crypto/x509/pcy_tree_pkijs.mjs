// The pkijs side of the policy-tree differential test.
//   node pcy_tree_pkijs.mjs <node_modules> <input.json> <output.json>
// Each case of the input holds a chain (hexadecimal DER, the trust anchor
// first, the end certificate last), the initial policy set and the three
// initial flags; pkijs's CertificateChainValidationEngine verifies it with
// the anchor trusted and writes its verdict and its authority- and
// user-constrained policy sets.
import { readFileSync, writeFileSync } from 'node:fs';
import { webcrypto } from 'node:crypto';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [modules, input, output] = process.argv.slice(2);
const pkijs = await import(pathToFileURL(join(modules, 'pkijs/build/index.js')).href);
pkijs.setEngine('node', new pkijs.CryptoEngine({ name: 'node', crypto: webcrypto }));

const der = (h) => {
  const b = Buffer.from(h, 'hex');
  return b.buffer.slice(b.byteOffset, b.byteOffset + b.length);
};

const out = [];
for (const c of JSON.parse(readFileSync(input, 'utf8'))) {
  const certs = c.certs.map((h) => pkijs.Certificate.fromBER(der(h)));
  const engine = new pkijs.CertificateChainValidationEngine({
    trustedCerts: [certs[0]],
    certs,
    checkDate: new Date('2026-01-01T00:00:00Z'),
  });
  let r;
  try {
    r = await engine.verify({
      initialPolicySet: c.initial,
      initialExplicitPolicy: c.explicit,
      initialPolicyMappingInhibit: c.inhibitMap,
      initialInhibitPolicy: c.inhibitAny,
    });
  } catch (e) {
    r = e && typeof e === 'object' && 'result' in e ? e : { result: false, resultCode: -1, resultMessage: String(e) };
  }
  out.push({
    result: !!r.result,
    code: r.resultCode ?? -1,
    message: r.resultMessage ?? '',
    auth: r.authConstrPolicies ?? null,
    user: r.userConstrPolicies ?? null,
  });
}
writeFileSync(output, JSON.stringify(out));
