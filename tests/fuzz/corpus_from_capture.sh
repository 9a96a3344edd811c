#!/usr/bin/env bash
# Fills the seed corpora of the frame-fed fuzz targets with the frames of a
# capture of the bench's air (zelsim run --pcap): each frame that a target's
# filter takes, without its radiotap header (or only the protocol layer a target
# reads, where one is named), behind the settings bytes that the target reads
# first. Files are named by capture and frame number, so that a
# second run over the same capture writes the same files.
#
#   tests/fuzz/corpus_from_capture.sh capture.pcap [name]
set -euo pipefail

capture=${1:?usage: corpus_from_capture.sh capture.pcap [name]}
name=${2:-$(basename "$capture" .pcap)}
corpus=$(cd "$(dirname "$0")" && pwd)/corpus
limit=${ZEL_CORPUS_LIMIT:-6}  # frames per target and filter

# target | settings bytes (hex) | display filter [| layer]
targets=(
  "mgt_receive|00|wlan.fc.type == 0"
  "mgt_receive|01|wlan.fc.type_subtype == 0x08 || wlan.fc.type_subtype == 0x05"
  "element_walk|00|wlan.fc.type_subtype == 0x08 || wlan.fc.type_subtype == 0x05"
  "join_beacon|10|wlan.fc.type_subtype == 0x08"
  "mgt_exchange|4101|wlan.fc.type_subtype == 0x0b && wlan.fixed.auth_seq == 2"
  "mgt_exchange|4b04|wlan.fc.type_subtype == 0x01"
  "mgt_exchange|5808|wlan.fc.type_subtype == 0x0c"
  "mgt_exchange|5809|wlan.fc.type_subtype == 0x0a"
  "mgt_exchange|6000|wlan.fc.type_subtype == 0x0b && wlan.fixed.auth_seq == 1"
  "mgt_exchange|6806|wlan.fc.type_subtype == 0x00"
  "probe_request|00|wlan.fc.type_subtype == 0x04"
  "probe_request|1b|wlan.fc.type_subtype == 0x04"
  "eapol_key|00|eapol && wlan.fc.fromds == 1|eapol"
  "eapol_key|03|eapol && wlan.fc.fromds == 1|eapol"
)

for entry in "${targets[@]}"; do
  IFS='|' read -r target settings filter layer <<<"$entry"
  mkdir -p "$corpus/$target"
  n=0
  while IFS=' ' read -r number frame radiotap part; do
    [[ -n $number ]] || continue
    [[ -n $layer ]] || part=${frame:${#radiotap}}
    printf '%s%s' "$settings" "$part" | xxd -r -p >"$corpus/$target/${name}_${settings}_$number"
    n=$((n + 1))
    [[ $n -lt $limit ]] || break
  done < <(tshark -r "$capture" -Y "$filter" -T json -x 2>/dev/null |
    jq -r --arg layer "$layer" '.[]._source.layers |
      "\(.frame["frame.number"]) \(.frame_raw[0]) \(.radiotap_raw[0]) \(if $layer == "" then "" else .[$layer + "_raw"][0] end)"')
  echo "$target: $n frames for '$filter'"
done
