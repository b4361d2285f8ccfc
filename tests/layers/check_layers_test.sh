#!/usr/bin/env bash
# The layer check on small planted trees: each case is one file with one
# include, and whether the check must accept it.
#   tests/layers/check_layers_test.sh PATH/TO/check-layers
set -uo pipefail

check=${1:?usage: check_layers_test.sh CHECK_LAYERS}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# file | line it contains | expected exit status (0 accepted, 1 refused)
cases=(
  'model/a.h|#include "platform/atomic_file.h"|0'
  'collection/readers/r.cc|#include "collection/usage_store.h"|0'
  'limits/p.cc|#include "net/http_client.h"|0'
  'shell/d.cc|#include "views/app_context.h"|0'
  'platform/qt/l.cc|#include <QTimer>|0'
  'views/v.cc|#include "platform/qt/qt_main_loop.h"|0'
  'model/a.h|  #  include "collection/usage_store.h"|1'
  'limits/p.cc|#include "collection/aggregation.h"|1'
  'net/h.cc|#include "limits/probe_support.h"|1'
  'shell/d.cc|#include "cli/report.h"|1'
  'cli/m.cc|#include "shell/app_delegate.h"|1'
  'shared_views/s.cc|#include "collection/usage_store.h"|1'
  'shared_views/s.cc|#include "limits/account_auth.h"|1'
  'widget/w.cc|#include "collection/usage_store.h"|1'
  'widget/w.cc|#include "views/app_context.h"|1'
  'collection/c.cc|#include <QString>|1'
  'platform/p.cc|#include "platform/qt/session_monitor.h"|1'
  'update/u.cc|#include "platform/qt/qt_main_loop.h"|1'
  'extras/e.cc|#include "model/kinds.h"|1'
)
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  tree="$work/src"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '// planted\n%s\n' "$line" >"$tree/$file"
  "$check" "$tree" 2>/dev/null
  status=$?
  if [[ $status != "$expected" ]]; then
    echo "FAIL: $file with '$line': exit $status, expected $expected"
    failures=$((failures + 1))
  fi
done

echo "${#cases[@]} planted cases, $failures failure(s)"
((failures == 0))
