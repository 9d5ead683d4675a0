# What the script tests share (sourced): the repository's root, a work folder removed at the end,
# and fail(), which counts what failed.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[1]}")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
