#!/usr/bin/env bash
# Runs page_test.py with Debian's Python (the one python3-selenium belongs to). Exit 77
# (skipped) when Selenium, Chromium or its driver is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=
for candidate in /usr/bin/python3 python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import selenium' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [[ -z "$python" ]]; then
  echo "browser_page: Python's selenium is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
exec "$python" "$here/page_test.py" "$@"
