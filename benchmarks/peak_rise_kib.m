## SPDX-License-Identifier: BSD-3-Clause
##
## -*- texinfo -*-
## @deftypefn {} {[@var{kib}, @dots{}] =} peak_rise_kib (@var{fn}, @dots{})
## Reset this process's peak resident memory, call @var{fn} with the
## other inputs, and return how far the peak rose above the resident memory
## before the call, in KiB (from /proc/self/status), followed by
## @var{fn}'s outputs, as many as asked for beyond the first.
## @end deftypefn

function [kib, varargout] = peak_rise_kib (fn, varargin)
  ## Writing 5 to clear_refs resets VmHWM to the current resident size.
  fid = fopen ("/proc/self/clear_refs", "w");
  fputs (fid, "5");
  fclose (fid);
  before = status_kib ("VmRSS");
  [varargout{1:nargout - 1}] = feval (fn, varargin{:});
  kib = status_kib ("VmHWM") - before;
endfunction

function kib = status_kib (field)
  status = fileread ("/proc/self/status");
  kib = str2double (regexp (status, [field ':\s*(\d+)'], "tokens", "once"){1});
endfunction
