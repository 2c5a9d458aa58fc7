#!/usr/bin/env bash
# Fetches the tree-sitter grammars of the syntax highlighter: each one from its
# published npm package at a pinned version, checked against its recorded
# sha512 integrity before it is unpacked. Grammar sources and their licence
# files land in third_party/grammars/<package>/. Quick when all are present.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${ZELMOR_GRAMMARS_DIR:-$root/third_party/grammars}"

# name|package@version|sha512 integrity
grammars=(
  "swift|tree-sitter-swift@0.7.1|sha512-pneKVTuGamaBsqqqfB9BvNQjktzh/0IVPR54jLB5Fq/JTDQwYHd0Wo6pVyZ5jAYpbztzq+rJ/rpL9ruxTmSoKw=="
  "typescript|tree-sitter-typescript@0.23.2|sha512-e04JUUKxTT53/x3Uq1zIL45DoYKVfHH4CZqwgZhPg5qYROl5nQjV+85ruFzFGZxu+QeFVbRTPDRnqL9UbU4VeA=="
  "javascript|tree-sitter-javascript@0.23.1|sha512-/bnhbrTD9frUYHQTiYnPcxyHORIw157ERBa6dqzaKxvR/x3PC4Yzd+D1pZIMS6zNg2v3a8BZ0oK7jHqsQo9fWA=="
  "json|tree-sitter-json@0.24.8|sha512-Tc9ZZYwHyWZ3Tt1VEw7Pa2scu1YO7/d2BCBbKTx5hXwig3UfdQjsOPkPyLpDJOn/m1UBEWYAtSdGAwCSyagBqQ=="
  "markdown|@tree-sitter-grammars/tree-sitter-markdown@0.3.2|sha512-hQXCcDVvg2t4E8cn7zz6jjIBerzk9E9ZlHxJp5IrUOpY4s1YVpXJbMeWZks2/V7lmkPRnnkM8IrTbQ5ltwEOnA=="
  "html|tree-sitter-html@0.23.2|sha512-TN+l+7cCeLx9db/1RhRSqMAZO/266Oh2BHb8J8hMSSFLuzYvFTYP/UnD3S0mny5awzw05KzFNgu2vnwzN9wVJg=="
  "css|tree-sitter-css@0.23.2|sha512-B7teNQrPIEEus37nvv00FcW6tw3bXsMUAZDi56OyZAp8cNebA1NPBEZxzIabtyHQnwXSKXeRtUzYhWxTa0JuAg=="
  "scss|tree-sitter-scss@1.0.0|sha512-CYHEkSG4RTGHfwwQSXwsnagRUNr2Gh2jzrvNUXz95OfSzOdUAtPx4aM1zOGSprAzOPnwlBQfbYs0vVsklf3WWA=="
  "python|tree-sitter-python@0.23.6|sha512-yIM9z0oxKIxT7bAtPOhgoVl6gTXlmlIhue7liFT4oBPF/lha7Ha4dQBS82Av6hMMRZoVnFJI8M6mL+SwWoLD3A=="
  "rust|tree-sitter-rust@0.23.3|sha512-uLdZJ1K26EuJTBMJlz1ltTlg7nJyAYThfouXgigf5ixKOasOL5wNrRCpuWTsl6rDcKlZK9UX+annFLqP/kchwQ=="
  "go|tree-sitter-go@0.23.4|sha512-iQaHEs4yMa/hMo/ZCGqLfG61F0miinULU1fFh+GZreCRtKylFLtvn798ocCZjO2r/ungNZgAY1s1hPFyAwkc7w=="
  "ruby|tree-sitter-ruby@0.23.1|sha512-d9/RXgWjR6HanN7wTYhS5bpBQLz1VkH048Vm3CodPGyJVnamXMGb8oEhDypVCBq4QnHui9sTXuJBBP3WtCw5RA=="
  "java|tree-sitter-java@0.23.5|sha512-Yju7oQ0Xx7GcUT01mUglPP+bYfvqjNCGdxqigTnew9nLGoII42PNVP3bHrYeMxswiCRM0yubWmN5qk+zsg0zMA=="
  "kotlin|tree-sitter-kotlin@0.3.8|sha512-A4obq6bjzmYrA+F0JLLoheFPcofFkctNaZSpnDd+GPn1SfVZLY4/GG4C0cYVBTOShuPBGGAOPLM1JWLZQV4m1g=="
  "bash|tree-sitter-bash@0.23.3|sha512-36cg/GQ2YmIbeiBeqeuh4fBJ6i4kgVouDaqTxqih5ysPag+zHufyIaxMOFeM8CeplwAK/Luj1o5XHqgdAfoCZg=="
  "yaml|@tree-sitter-grammars/tree-sitter-yaml@0.7.1|sha512-AynBwkIoQCTgjDR33bDUp9Mqq+YTco0is3n5hRApMqG9of/6A4eQsfC1/uSEeHSUyMQSYawcAWamsexnVpIP4Q=="
  "toml|@tree-sitter-grammars/tree-sitter-toml@0.7.0|sha512-873Kl518Qm5ghbWadISY41rwFjee0v+2bU4twwvAw2VAJcWwj2vBo3F3hOCXfbqHaFiqc4qh6eLhkMl2YZJS0g=="
  "sql|@derekstride/tree-sitter-sql@0.3.11|sha512-YRtTXVWK4n7/3BUGchhGcW/IF1u2ldR2fd0t3Uw7ymbGXcRfiG3v1T6N43jQKXz2LwN+Nx+Ab96T0HtusBVH9g=="
  "c|tree-sitter-c@0.23.6|sha512-0dxXKznVyUA0s6PjNolJNs2yF87O5aL538A/eR6njA5oqX3C3vH4vnx3QdOKwuUdpKEcFdHuiDpRKLLCA/tjvQ=="
  "cpp|tree-sitter-cpp@0.23.4|sha512-qR5qUDyhZ5jJ6V8/umiBxokRbe89bCGmcq/dk94wI4kN86qfdV8k0GHIUEKaqWgcu42wKal5E97LKpLeVW8sKw=="
  "make|tree-sitter-make@1.1.1|sha512-szHESi1wObt07uM5a5mwkMjbLHOcgiS5G2YQjU8O+Tfv9RylQBA0umV25lf6gSOefwTsPBnTJGn4SFFdHAVwMg=="
)

missing=()
for entry in "${grammars[@]}"; do
  IFS='|' read -r name spec integrity <<<"$entry"
  if [[ "$(cat "$dest/$name/.fetched" 2>/dev/null || true)" != "$spec $integrity" ]]; then
    missing+=("$entry")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-grammars: npm is not installed; the syntax highlighter will leave code uncoloured" >&2
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$dest"
failed=0
for entry in "${missing[@]}"; do
  IFS='|' read -r name spec integrity <<<"$entry"
  echo "Fetching grammar $spec"
  mkdir -p "$work/$name"
  if ! tarball=$(cd "$work/$name" && npm pack --silent --ignore-scripts "$spec" 2>/dev/null | tail -n 1) || [[ -z "$tarball" ]]; then
    echo "fetch-grammars: could not fetch $spec" >&2
    failed=1
    continue
  fi
  actual="sha512-$(openssl dgst -sha512 -binary "$work/$name/$tarball" | base64 -w0)"
  if [[ "$actual" != "$integrity" ]]; then
    echo "fetch-grammars: $spec does not match its recorded hash; not used" >&2
    failed=1
    continue
  fi
  rm -rf "${dest:?}/$name"
  mkdir -p "$dest/$name"
  tar -xzf "$work/$name/$tarball" -C "$dest/$name" --strip-components=1 --no-same-owner
  # Only sources, queries and licences are kept: no prebuilt binaries.
  rm -rf "$dest/$name/prebuilds" "$dest/$name/bindings" "$dest/$name"/*.wasm
  echo "$spec $integrity" >"$dest/$name/.fetched"
done
if [[ $failed -ne 0 ]]; then
  echo "fetch-grammars: some grammars are missing; their languages stay uncoloured" >&2
fi
exit 0
