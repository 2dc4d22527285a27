## SPDX-License-Identifier: BSD-3-Clause

## -*- texinfo -*-
## @deftypefn  {} {} parcelon_demo ()
## @deftypefnx {} {} parcelon_demo (@var{png_file})
## Share a 6 x 4 field among five agents by their capacities, show who
## borders whom, and draw the partition into @var{png_file}
## (@file{parcelon_demo.png} in the current folder by default).
## @end deftypefn

function parcelon_demo (png_file = "parcelon_demo.png")

  weights = [1 2 3 1 1];
  bounds = [0 6; 0 4];
  [R, A] = Parcelon (numel (weights), bounds, weights)

  dim = rows (bounds);
  field_area = prod (bounds(:, 2) - bounds(:, 1));
  for i = 1:numel (weights)
    box = R((i-1)*dim + (1:dim), :);
    area = prod (box(:, 2) - box(:, 1));
    printf (["region %d: x [%g, %g], y [%g, %g], area %g: " ...
             "%g of the field for %g of the weight\n"],
            i, box(1, 1), box(1, 2), box(2, 1), box(2, 2), area,
            area / field_area, weights(i) / sum (weights));
  endfor

  write_picture (R, dim, A, weights, png_file);
  printf ("wrote the picture of the partition to %s\n",
          make_absolute_filename (png_file));

endfunction

function write_picture (R, dim, A, weights, png_file)
  hf = figure ("visible", "off");
  unwind_protect
    parcelon_plot (R, dim, A, weights);
    title (sprintf ("weights %s", mat2str (weights)));
    print_png (hf, png_file, "-S720,480");
  unwind_protect_cleanup
    close (hf);
  end_unwind_protect
endfunction
