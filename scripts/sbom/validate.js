// validate.js <sbom.cdx.json>: validates a CycloneDX 1.5 JSON document with the CycloneDX
// project's own strict validator (its schema, with the SPDX licence list); run from the
// folder where scripts/test-sbom.sh installed the library (NODE_PATH).
'use strict'
const fs = require('fs')
const CDX = require('@cyclonedx/cyclonedx-library')

async function main () {
  const text = fs.readFileSync(process.argv[2], 'utf8')
  const validator = new CDX.Validation.JsonStrictValidator('1.5')
  const errors = await validator.validate(text)
  if (errors !== null) {
    console.error(JSON.stringify(errors, null, 2))
    process.exit(1)
  }
}

main().catch(e => { console.error(e); process.exit(1) })
