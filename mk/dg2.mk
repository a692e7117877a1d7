# The dg2 command (apps/dg2): its command line (CLI11), JSON output, PNG files, and the tests'
# independent reader (Pillow). Its benchmarks run at the end of `make bench` (bench/dg2.sh).
DEB_PACKAGES += libcli11-dev nlohmann-json3-dev libpng-dev python3-pil
