;Kestrune Warrior
;name CoCo
;assert 1
add.x  < 4220, * 1271
jmn.ab < 0   , { 0   
end
