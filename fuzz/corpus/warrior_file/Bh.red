;Kestrune Warrior
;name BhBh
;assert 1
spl.b  { 0   , * 6822
end
