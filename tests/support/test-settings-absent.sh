#!/bin/sh
# Usage: test-settings-absent.sh KEY VARIANT_FILE -- SHIPPED_FILE...
# Fails when a shipped file holds a name only the tests' variant may read, or the fixtures' key;
# the variant's own file must hold them all, or the search itself is broken.
key=$1 variant=$2
shift 3
names="CORVANTA_TEST_UPDATE_BASE CORVANTA_TEST_SUPPORT_BASE CORVANTA_TEST_DISCORD_API"
status=0
for name in $names "$key"; do
  if ! grep -aqF -- "$name" "$variant"; then
    echo "the variant $variant does not hold $name: the search finds nothing"
    status=1
  fi
  for shipped in "$@"; do
    if grep -aqF -- "$name" "$shipped"; then
      echo "$shipped holds $name"
      status=1
    fi
  done
done
exit $status
