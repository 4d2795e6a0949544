#!/usr/bin/env bash
# Installs the web tests' runner, puppeteer-core, and the accessibility rules
# they check the page with, axe-core, each at a pinned version, into
# DIR/node_modules (a build folder): puppeteer-core drives the system's
# Chromium, so no browser is downloaded. Usage: web/tests/install-runner.sh DIR
set -euo pipefail
dir="${1:?usage: install-runner.sh DIR}"
mkdir -p "$dir"
[ -f "$dir/package.json" ] || echo '{"private": true}' > "$dir/package.json"
PUPPETEER_SKIP_DOWNLOAD=1 npm install --prefix "$dir" --no-audit --no-fund --loglevel=error puppeteer-core@25.16.0 axe-core@4.14.1
