;Kestrune Warrior
;name FoFo
;assert 1
jmz.i  # 1   , @ 7951
slt.f  } 5325, # 1530
jmz.x  @ 1   , # 0   
spl.i  > 2081, < 0   
slt.a  <-3   , $ 306 
end
