# IN compressed into OUT as Debian compresses documents: gzip -9n, with no
# name or date, so the same bytes every time.
#   cmake -DGZIP=path/to/gzip -DIN=file -DOUT=file.gz -P VelmoraGzip.cmake
execute_process(COMMAND "${GZIP}" -9n -c "${IN}" OUTPUT_FILE "${OUT}" COMMAND_ERROR_IS_FATAL ANY)
