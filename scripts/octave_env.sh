# SPDX-License-Identifier: BSD-3-Clause
#
# Sourced by the scripts that run Octave. Octave tells gnuplot that its text
# is UTF-8 ("set encoding utf8"); under a locale of another character set,
# as in a fresh root or a container (C, POSIX), gnuplot then warns that it
# cannot convert the degree sign. C.UTF-8 comes with Debian's C library; a
# UTF-8 locale of the user's own is kept.
if [[ "$(locale charmap 2>/dev/null)" != "UTF-8" ]]; then
  export LC_ALL=C.UTF-8
fi
